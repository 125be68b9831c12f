// The Win32 window and the message loop for real, under Wine and Xvfb: the built-in
// configuration's window "main", driven through the real command channel and compared
// with what Win32 reports. The web view is a stand-in that records what the window tells
// it. run-window-tests.sh runs this at the DPI given in VELTRANE_TEST_DPI, with a work
// area smaller than the screen.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include <veltrane/app_context.hpp>

#include "core/shell.hpp"
#include "windows/web_view.hpp"

using nlohmann::json;

namespace veltrane::shell {
namespace {

// What the window told its web view, kept after the view is gone.
struct ViewLog {
  HWND parent = nullptr;
  bool parent_visible_at_creation = false;
  std::vector<RECT> bounds;
  std::vector<UINT> dpis;
  std::vector<bool> visible;
  int focused = 0;
  int moved = 0;
  int closed = 0;
  bool parent_alive_at_close = false;
};

class FakeView final : public win32::WebView {
 public:
  explicit FakeView(std::shared_ptr<ViewLog> log) : log_(std::move(log)) {}
  void set_bounds(const RECT& client) override { log_->bounds.push_back(client); }
  void dpi_changed(UINT dpi) override { log_->dpis.push_back(dpi); }
  void focus() override { ++log_->focused; }
  void parent_moved() override { ++log_->moved; }
  void set_visible(bool visible) override { log_->visible.push_back(visible); }
  void close() override {
    ++log_->closed;
    log_->parent_alive_at_close = IsWindow(log_->parent);
  }

 private:
  std::shared_ptr<ViewLog> log_;
};

struct Session;

// What the next run's web views do: fail with a text, or record and run the scenario.
struct Plan {
  std::string fail_with;
  // The failure comes from the loop once the view has been made, as a start-up's does.
  bool fail_later = false;
  win32::StartFailedFn failed;
  std::function<void(Session&)> scenario;
  std::vector<std::shared_ptr<ViewLog>> views;
  Shell* shell = nullptr;
};
Plan g_plan;

struct Session {
  Shell& shell;
  HWND hwnd;
  ViewLog& view;

  // One message from the application's own page in window "main".
  json call(const std::string& command, json args = json::object()) {
    args["label"] = "main";
    const json message{{"cmd", "plugin:window|" + command}, {"args", args}};
    return json::parse(
        shell.handle_message(message.dump(), Caller{"main", "main", "http://veltrane.localhost/index.html"}));
  }
  json value(const std::string& command, json args = json::object()) {
    json reply = call(command, std::move(args));
    EXPECT_EQ(reply["ok"], true) << command << ": " << reply.dump();
    return reply["value"];
  }
};

// Lets the system and Wine's driver deliver what is queued.
void pump(DWORD ms) {
  const DWORD end = GetTickCount() + ms;
  MSG msg;
  do {
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageW(&msg);
    }
    Sleep(5);
  } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

void CALLBACK run_scenario(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  auto& log = *g_plan.views.back();
  pump(200);  // the window is shown and activated by now
  Session session{*g_plan.shell, log.parent, log};
  if (g_plan.scenario) g_plan.scenario(session);
  if (IsWindow(log.parent)) PostMessageW(log.parent, WM_CLOSE, 0, 0);
}

struct Outcome {
  std::variant<int, std::string> result;
  std::unique_ptr<Shell> shell;
};

// The shell with no plugins on the built-in context and the real backend.
std::unique_ptr<Shell> make_shell(Backend** backend_out) {
  auto backend = make_platform_backend();
  *backend_out = backend.get();
  auto built = Builder{}.build(build_app_context(), std::move(backend));
  if (!built) {
    ADD_FAILURE() << built.error();
    std::abort();
  }
  return std::move(built).value();
}

Outcome run_loop(std::function<void(Session&)> scenario, std::string fail_with = {}, bool fail_later = false) {
  Backend* backend = nullptr;
  Outcome out{0, make_shell(&backend)};
  g_plan = Plan{std::move(fail_with), fail_later, nullptr, std::move(scenario), {}, out.shell.get()};
  auto result = backend->run(*out.shell);
  if (result)
    out.result = result.value();
  else
    out.result = result.error();
  return out;
}

UINT expected_dpi() {
  const char* dpi = std::getenv("VELTRANE_TEST_DPI");
  return dpi ? static_cast<UINT>(std::atoi(dpi)) : USER_DEFAULT_SCREEN_DPI;
}

std::int64_t physical(double logical, double scale) { return std::llround(logical * scale); }

RECT window_rect(HWND hwnd) {
  RECT r{};
  GetWindowRect(hwnd, &r);
  return r;
}

RECT client_rect(HWND hwnd) {
  RECT r{};
  GetClientRect(hwnd, &r);
  return r;
}

MONITORINFO monitor_info(HWND hwnd) {
  MONITORINFO info{};
  info.cbSize = sizeof info;
  GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &info);
  return info;
}

json rect_json(const RECT& r) { return {r.left, r.top, r.right, r.bottom}; }

void expect_rect(const RECT& got, const RECT& want, const std::string& what) {
  EXPECT_EQ(rect_json(got), rect_json(want)) << what;
}

TEST(Win32Window, IsCreatedFromTheConfigurationAtTheMonitorsScale) {
  ASSERT_EQ(GetDpiForSystem(), expected_dpi()) << "Wine did not take the DPI from its registry";
  const double scale = expected_dpi() / 96.0;
  auto outcome = run_loop([&](Session& s) {
    HWND hwnd = s.hwnd;
    EXPECT_EQ(GetDpiForWindow(hwnd), expected_dpi());
    // 260 × 800 logical pixels inside, and no frame: the window is all client area.
    const RECT client = client_rect(hwnd);
    EXPECT_EQ(client.right, physical(260, scale));
    EXPECT_EQ(client.bottom, physical(800, scale));
    const RECT outer = window_rect(hwnd);
    EXPECT_EQ(outer.right - outer.left, client.right);
    EXPECT_EQ(outer.bottom - outer.top, client.bottom);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    EXPECT_EQ(origin.x, outer.left);
    EXPECT_EQ(origin.y, outer.top);
    // Placed by the system, on the monitor.
    const MONITORINFO monitor = monitor_info(hwnd);
    EXPECT_GE(outer.left, monitor.rcMonitor.left);
    EXPECT_GE(outer.top, monitor.rcMonitor.top);

    wchar_t title[64] = {};
    GetWindowTextW(hwnd, title, 64);
    EXPECT_STREQ(title, L"veltrane");
    const auto style = GetWindowLongPtrW(hwnd, GWL_STYLE);
    const auto ex_style = GetWindowLongPtrW(hwnd, GWL_EXSTYLE);
    EXPECT_TRUE(style & WS_THICKFRAME) << "resizable";
    EXPECT_TRUE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);
    EXPECT_TRUE(style & WS_SYSMENU);
    // In the taskbar, neither above nor below the others, nothing behind the web view.
    EXPECT_FALSE(ex_style & WS_EX_TOOLWINDOW);
    EXPECT_TRUE(ex_style & WS_EX_APPWINDOW);
    EXPECT_EQ(GetWindow(hwnd, GW_OWNER), nullptr);
    EXPECT_FALSE(ex_style & WS_EX_TOPMOST);
    EXPECT_TRUE(ex_style & WS_EX_NOREDIRECTIONBITMAP);
    EXPECT_TRUE(IsWindowVisible(hwnd));
    EXPECT_EQ(GetForegroundWindow(), hwnd);
    EXPECT_FALSE(IsZoomed(hwnd));
    EXPECT_NE(SendMessageW(hwnd, WM_GETICON, ICON_SMALL, 0), 0) << "the context's window icon";

    // The resize borders lie inside the frameless window.
    const int border = GetSystemMetricsForDpi(SM_CXSIZEFRAME, expected_dpi()) +
                       GetSystemMetricsForDpi(SM_CXPADDEDBORDER, expected_dpi());
    const LONG mid_x = (outer.left + outer.right) / 2, mid_y = (outer.top + outer.bottom) / 2;
    const struct {
      LONG x, y;
      LRESULT want;
    } hits[] = {
        {outer.left, outer.top, HTTOPLEFT},
        {outer.right - 1, outer.top + border - 1, HTTOPRIGHT},
        {outer.left + border - 1, outer.bottom - 1, HTBOTTOMLEFT},
        {outer.right - 1, outer.bottom - 1, HTBOTTOMRIGHT},
        {outer.left, mid_y, HTLEFT},
        {outer.right - 1, mid_y, HTRIGHT},
        {mid_x, outer.top, HTTOP},
        {mid_x, outer.bottom - 1, HTBOTTOM},
        {outer.left + border, outer.top + border, HTCLIENT},
        {mid_x, mid_y, HTCLIENT},
    };
    for (const auto& h : hits)
      EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(h.x, h.y)), h.want) << h.x << "," << h.y;

    // The view was made before the window showed, then given the client area and focus.
    EXPECT_FALSE(s.view.parent_visible_at_creation);
    ASSERT_FALSE(s.view.bounds.empty());
    expect_rect(s.view.bounds.back(), client, "the view's bounds");
    EXPECT_GE(s.view.focused, 1);
  });
  EXPECT_EQ(outcome.result, (std::variant<int, std::string>(0)));
}

TEST(Win32Window, AnswersEveryQueryAsWin32Reports) {
  auto outcome = run_loop([&](Session& s) {
    HWND hwnd = s.hwnd;
    const RECT outer = window_rect(hwnd);
    const RECT client = client_rect(hwnd);
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    MONITORINFOEXW monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(hwnd, MONITOR_DEFAULTTONEAREST), &monitor);
    const double scale = GetDpiForWindow(hwnd) / 96.0;
    SetCursorPos(outer.left + 7, outer.top + 9);
    POINT cursor;
    GetCursorPos(&cursor);

    const json monitor_json{{"name", "\\\\.\\DISPLAY1"},
                            {"size",
                             {{"width", monitor.rcMonitor.right - monitor.rcMonitor.left},
                              {"height", monitor.rcMonitor.bottom - monitor.rcMonitor.top}}},
                            {"position", {{"x", monitor.rcMonitor.left}, {"y", monitor.rcMonitor.top}}},
                            {"scaleFactor", scale},
                            {"workArea",
                             {{"position", {{"x", monitor.rcWork.left}, {"y", monitor.rcWork.top}}},
                              {"size",
                               {{"width", monitor.rcWork.right - monitor.rcWork.left},
                                {"height", monitor.rcWork.bottom - monitor.rcWork.top}}}}}};
    EXPECT_NE(rect_json(monitor.rcWork), rect_json(monitor.rcMonitor)) << "the test needs a work area of its own";
    const struct {
      const char* command;
      json want;
    } cases[] = {
        {"scale_factor", scale},
        {"inner_size", {{"width", client.right}, {"height", client.bottom}}},
        {"outer_size", {{"width", outer.right - outer.left}, {"height", outer.bottom - outer.top}}},
        {"inner_position", {{"x", origin.x}, {"y", origin.y}}},
        {"outer_position", {{"x", outer.left}, {"y", outer.top}}},
        {"title", "veltrane"},
        {"is_maximized", false},
        {"is_minimized", false},
        {"is_fullscreen", false},
        {"is_focused", true},
        {"is_visible", true},
        {"is_decorated", false},
        {"is_resizable", true},
        {"is_maximizable", true},
        {"is_minimizable", true},
        {"is_closable", true},
        {"current_monitor", monitor_json},
        {"primary_monitor", monitor_json},
        {"available_monitors", json::array({monitor_json})},
        {"cursor_position", {{"x", cursor.x}, {"y", cursor.y}}},
    };
    for (const auto& c : cases) EXPECT_EQ(s.value(c.command), c.want) << c.command;
  });
  EXPECT_EQ(outcome.result, (std::variant<int, std::string>(0)));
}

TEST(Win32Window, ResizesMovesAndMaximizesAsAsked) {
  auto outcome = run_loop([&](Session& s) {
    HWND hwnd = s.hwnd;
    const double scale = GetDpiForWindow(hwnd) / 96.0;
    const RECT work = monitor_info(hwnd).rcWork;

    // Logical sizes and positions at the window's scale, physical ones as given.
    s.value("set_size", {{"value", {{"type", "Logical"}, {"width", 300.4}, {"height", 500}}}});
    RECT r = window_rect(hwnd);
    EXPECT_EQ(r.right - r.left, physical(300.4, scale));
    EXPECT_EQ(r.bottom - r.top, physical(500, scale));
    expect_rect(s.view.bounds.back(), client_rect(hwnd), "the view follows set_size");
    EXPECT_EQ(client_rect(hwnd).right, physical(300.4, scale));

    s.value("set_size", {{"value", {{"type", "Physical"}, {"width", 333}, {"height", 444}}}});
    r = window_rect(hwnd);
    EXPECT_EQ(r.right - r.left, 333);
    EXPECT_EQ(r.bottom - r.top, 444);
    expect_rect(s.view.bounds.back(), RECT{0, 0, 333, 444}, "the view follows set_size");

    const int moves = s.view.moved;
    s.value("set_position", {{"value", {{"type", "Physical"}, {"x", work.left + 50}, {"y", work.top + 60}}}});
    r = window_rect(hwnd);
    EXPECT_EQ(r.left, work.left + 50);
    EXPECT_EQ(r.top, work.top + 60);
    EXPECT_GT(s.view.moved, moves) << "the view hears of the move";
    s.value("set_position", {{"value", {{"type", "Logical"}, {"x", 70}, {"y", 30}}}});
    r = window_rect(hwnd);
    EXPECT_EQ(r.left, physical(70, scale));
    EXPECT_EQ(r.top, physical(30, scale));
    const RECT restored = r;

    // Maximized: the client area is the work area, not the frame the system adds around it.
    s.value("internal_toggle_maximize");
    pump(50);
    EXPECT_TRUE(IsZoomed(hwnd));
    EXPECT_EQ(s.value("is_maximized"), true);
    EXPECT_EQ(SendMessageW(hwnd, WM_NCHITTEST, 0, MAKELPARAM(work.left, work.top)), HTCLIENT)
        << "no resize borders while maximized";
    POINT origin{0, 0};
    ClientToScreen(hwnd, &origin);
    const RECT client = client_rect(hwnd);
    expect_rect(RECT{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom}, work,
                "the maximized client area");
    expect_rect(s.view.bounds.back(), RECT{0, 0, work.right - work.left, work.bottom - work.top},
                "the view fills the maximized window");
    s.value("internal_toggle_maximize");
    pump(50);
    EXPECT_FALSE(IsZoomed(hwnd));
    expect_rect(window_rect(hwnd), restored, "restored");

    // Outside what the system takes, the window is left as it is.
    const json refused = s.call("set_size", {{"value", {{"type", "Physical"}, {"width", 40000}, {"height", 10}}}});
    EXPECT_EQ(refused["ok"], false);
    expect_rect(window_rect(hwnd), restored, "after a refused size");

    // A change of DPI: the suggested rectangle is taken and the view told.
    const RECT suggested{restored.left, restored.top, restored.left + 400, restored.top + 900};
    SendMessageW(hwnd, WM_DPICHANGED, MAKEWPARAM(144, 144), reinterpret_cast<LPARAM>(&suggested));
    expect_rect(window_rect(hwnd), suggested, "after WM_DPICHANGED");
    ASSERT_FALSE(s.view.dpis.empty());
    EXPECT_EQ(s.view.dpis.back(), 144u);
  });
  EXPECT_EQ(outcome.result, (std::variant<int, std::string>(0)));
}

// The page's own docking: scale factor and outer size from the window, the work area from
// the screen in logical pixels, then the window against the right edge of the work area.
TEST(Win32Window, DocksAgainstTheRightEdgeOfTheWorkAreaAsThePageDoes) {
  auto outcome = run_loop([&](Session& s) {
    HWND hwnd = s.hwnd;
    const RECT work = monitor_info(hwnd).rcWork;
    const double scale = s.value("scale_factor").get<double>();
    const json outer = s.value("outer_size");
    const double w = std::round(outer["width"].get<double>() / scale);
    const double left = work.left / scale, top = work.top / scale;
    const double avail_width = (work.right - work.left) / scale;
    const double avail_height = (work.bottom - work.top) / scale;
    const double width = std::min(w, avail_width);
    const double height = std::max(300.0, avail_height);
    s.value("set_size", {{"value", {{"type", "Logical"}, {"width", width}, {"height", height}}}});
    s.value("set_position", {{"value", {{"type", "Logical"}, {"x", left + avail_width - width}, {"y", top}}}});

    const RECT r = window_rect(hwnd);
    EXPECT_EQ(r.right - r.left, physical(260, scale));
    EXPECT_EQ(r.top, work.top);
    EXPECT_EQ(r.bottom, work.bottom);
    EXPECT_EQ(r.right, work.right);
    expect_rect(s.view.bounds.back(), client_rect(hwnd), "the view's bounds after docking");
  });
  EXPECT_EQ(outcome.result, (std::variant<int, std::string>(0)));
}

// Minimized, the view is hidden (it would go on rendering); shown again, at the size the
// window has then, whether restored or maximized.
TEST(Win32Window, AMinimizedWindowsViewIsHiddenUntilTheWindowShowsAgain) {
  auto outcome = run_loop([&](Session& s) {
    HWND hwnd = s.hwnd;
    const auto show = [&](int command) {
      ShowWindow(hwnd, command);
      pump(50);
    };
    s.value("set_size", {{"value", {{"type", "Physical"}, {"width", 333}, {"height", 444}}}});
    EXPECT_TRUE(s.view.visible.empty()) << "a resize is no minimize";

    show(SW_MINIMIZE);
    ASSERT_TRUE(IsIconic(hwnd));
    EXPECT_EQ(s.view.visible, std::vector<bool>{false});
    show(SW_RESTORE);
    EXPECT_EQ(s.view.visible, (std::vector<bool>{false, true}));
    expect_rect(s.view.bounds.back(), RECT{0, 0, 333, 444}, "the restored view's bounds");

    show(SW_MAXIMIZE);
    show(SW_MINIMIZE);
    show(SW_RESTORE);  // maximized again
    ASSERT_TRUE(IsZoomed(hwnd));
    EXPECT_EQ(s.view.visible, (std::vector<bool>{false, true, false, true}));
    expect_rect(s.view.bounds.back(), client_rect(hwnd), "the view fills the maximized window");
    show(SW_RESTORE);
    EXPECT_EQ(s.view.visible.size(), 4u);
  });
  EXPECT_EQ(outcome.result, (std::variant<int, std::string>(0)));
}

void send_mouse(DWORD flags, POINT at = {}) {
  INPUT input{};
  input.type = INPUT_MOUSE;
  input.mi.dwFlags = flags;
  if (flags & MOUSEEVENTF_ABSOLUTE) {
    input.mi.dx = MulDiv(at.x, 65536, GetSystemMetrics(SM_CXSCREEN));
    input.mi.dy = MulDiv(at.y, 65536, GetSystemMetrics(SM_CYSCREEN));
  }
  SendInput(1, &input, sizeof input);
}

TEST(Win32Window, StartDraggingMovesTheWindowWhileThePressLasts) {
  auto outcome = run_loop([&](Session& s) {
    HWND hwnd = s.hwnd;
    // No press: nothing to move with.
    const json refused = s.call("start_dragging");
    EXPECT_EQ(refused["ok"], false);
    EXPECT_EQ(refused["error"], "start_dragging needs a pointer press on the window that is still held");

    const RECT before = window_rect(hwnd);
    const POINT start{before.left + 100, before.top + 100};
    SetCursorPos(start.x, start.y);
    pump(50);
    send_mouse(MOUSEEVENTF_LEFTDOWN);
    pump(50);
    EXPECT_EQ(s.value("start_dragging"), nullptr);
    // The move loop runs on this thread; the pointer moves and lets go from another, once
    // the loop has begun.
    const DWORD loop_thread = GetCurrentThreadId();
    std::thread input([&] {
      GUITHREADINFO info{};
      info.cbSize = sizeof info;
      for (int i = 0; i < 400 && !(GetGUIThreadInfo(loop_thread, &info) && (info.flags & GUI_INMOVESIZE)); ++i)
        Sleep(5);
      EXPECT_TRUE(info.flags & GUI_INMOVESIZE) << "no move loop";
      for (int step = 1; step <= 8; ++step) {
        Sleep(30);
        send_mouse(MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE, POINT{start.x + step * 15, start.y + step * 10});
      }
      Sleep(50);
      send_mouse(MOUSEEVENTF_LEFTUP);
    });
    pump(600);
    input.join();
    pump(50);
    const RECT after = window_rect(hwnd);
    EXPECT_EQ(after.left - before.left, 8 * 15);
    EXPECT_EQ(after.top - before.top, 8 * 10);
    EXPECT_FALSE(GetAsyncKeyState(VK_LBUTTON) & 0x8000);
  });
  EXPECT_EQ(outcome.result, (std::variant<int, std::string>(0)));
}

TEST(Win32Window, ClosingTheWindowClosesTheViewFirstAndEndsTheLoopWithZero) {
  HWND hwnd = nullptr;
  auto outcome = run_loop([&](Session& s) { hwnd = s.hwnd; });  // ends by WM_CLOSE
  EXPECT_EQ(outcome.result, (std::variant<int, std::string>(0)));
  EXPECT_FALSE(IsWindow(hwnd));
  ASSERT_EQ(g_plan.views.size(), 1u);
  EXPECT_EQ(g_plan.views[0]->closed, 1);
  EXPECT_TRUE(g_plan.views[0]->parent_alive_at_close);
  // The channel no longer knows the window.
  const json reply =
      json::parse(outcome.shell->handle_message(R"({"cmd":"plugin:window|outer_size","args":{"label":"main"}})",
                                                Caller{"main", "main", "http://veltrane.localhost/index.html"}));
  EXPECT_EQ(reply["error"], "window not found: main");
}

// At once, or once the view's making has failed on the loop; the loop's apartment is left
// after it either way.
TEST(Win32Window, AWebViewThatCannotBeMadeEndsTheLoopWithItsText) {
  for (const bool later : {false, true}) {
    SCOPED_TRACE(later ? "later" : "at once");
    auto outcome = run_loop(nullptr, "no runtime here (HRESULT 0x80070002)", later);
    EXPECT_EQ(outcome.result, (std::variant<int, std::string>(std::string("no runtime here (HRESULT 0x80070002)"))));
    ASSERT_EQ(g_plan.views.size(), 1u);
    EXPECT_FALSE(IsWindow(g_plan.views[0]->parent)) << "the window without a view is gone";
    EXPECT_FALSE(g_plan.views[0]->parent_visible_at_creation);
    EXPECT_EQ(g_plan.views[0]->closed, later ? 1 : 0);
    const HRESULT free = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(free)) CoUninitialize();
    EXPECT_EQ(free, S_OK) << "the loop's apartment was not left";
  }
}

// The whole shell's run: the process ends with the loop's exit code once the window is
// closed (run in a child process, since it never returns).
TEST(Win32Window, TheProcessEndsWithStatusZeroWhenTheWindowIsClosed) {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --run-shell";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  ASSERT_TRUE(CreateProcessW(self, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process));
  ASSERT_EQ(WaitForSingleObject(process.hProcess, 60000), WAIT_OBJECT_0);
  DWORD status = 1234;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  EXPECT_EQ(status, 0u);
}

}  // namespace

namespace win32 {

void CALLBACK report_failure(HWND, UINT, UINT_PTR id, DWORD) {
  KillTimer(nullptr, id);
  g_plan.failed(g_plan.fail_with);
}

Result<std::unique_ptr<WebView>> create_web_view(HWND parent, Shell&, const WindowSettings& settings,
                                                 StartFailedFn failed) {
  EXPECT_EQ(settings.label, "main");
  auto log = std::make_shared<ViewLog>();
  log->parent = parent;
  log->parent_visible_at_creation = IsWindowVisible(parent);
  g_plan.views.push_back(log);
  if (g_plan.fail_later) {
    g_plan.failed = std::move(failed);
    SetTimer(nullptr, 0, 10, report_failure);
  } else if (!g_plan.fail_with.empty()) {
    return fail(g_plan.fail_with);
  } else {
    SetTimer(nullptr, 0, 10, run_scenario);
  }
  return std::unique_ptr<WebView>(std::make_unique<FakeView>(log));
}

}  // namespace win32
}  // namespace veltrane::shell

int main(int argc, char** argv) {
  if (argc == 2 && std::string(argv[1]) == "--run-shell") {
    veltrane::shell::Backend* backend = nullptr;
    auto shell = veltrane::shell::make_shell(&backend);
    veltrane::shell::g_plan.shell = shell.get();
    shell->run();  // never returns
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
