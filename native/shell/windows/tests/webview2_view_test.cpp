// The WebView2 web view against the runtime's test double (fake_webview2.hpp), which
// the backend loads from beside this program as it loads the real loader. Copies of this
// program in folders of their own meet no loader and Microsoft's real one.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <regex>
#include <string>

#include <nlohmann/json.hpp>
#include <veltrane/app_context.hpp>

#include "core/mime.hpp"
#include "core/shell.hpp"
#include "plugins/plugins.hpp"
#include "shell_scripts.hpp"
#include "windows/memory_stream.hpp"
#include "windows/tests/fake_webview2.hpp"
#include "windows/web_view.hpp"
#include "windows/webview2_view.hpp"
#include "windows/win32_window.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell::win32 {
namespace {

using fake::Runtime;

constexpr wchar_t kOrigin[] = L"http://veltrane.localhost";

// Makes this program's memory_stream fail.
bool g_fail_streams = false;

// The shell as start-up builds it: the real context and the three plugins.
std::unique_ptr<Shell> build_shell(std::unique_ptr<Assets> assets = nullptr) {
  AppContext context = build_app_context();
  if (assets) context.assets = std::move(assets);
  Builder builder;
  builder.plugin(make_autostart_plugin()).plugin(make_fs_plugin()).plugin(make_opener_plugin(true));
  auto built = builder.build(std::move(context), make_platform_backend());
  if (!built) throw std::runtime_error(built.error());
  return std::move(built).value();
}

Shell& shell() {
  static std::unique_ptr<Shell> instance = build_shell();
  return *instance;
}

// A page without index.html: the only way a path is not found.
class NoAssets final : public Assets {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view) const override { return std::nullopt; }
  void iter(const std::function<void(std::string_view, std::span<const std::uint8_t>)>&) const override {}
  std::vector<std::string_view> csp_hashes(std::string_view) const override { return {}; }
};

const WindowSettings& main_window() { return shell().context().config.app.windows.at(0); }

HWND make_parent(int width = 300, int height = 500) {
  static const wchar_t* cls = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"veltrane-webview2-test";
    RegisterClassW(&wc);
    return wc.lpszClassName;
  }();
  return CreateWindowExW(0, cls, L"parent", 0, 10, 10, width, height, HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr),
                         nullptr);
}

std::wstring own_folder() {
  wchar_t path[MAX_PATH];
  const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring p(path, n);
  return p.substr(0, p.find_last_of(L'\\') + 1);
}

std::wstring local_app_data() {
  PWSTR path = nullptr;
  SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &path);
  std::wstring out = path ? path : L"";
  CoTaskMemFree(path);
  return out;
}

// The double, loaded the way the backend loads it.
Runtime& runtime() {
  static Runtime* r = [] {
    HMODULE m = LoadLibraryW((own_folder() + L"WebView2Loader.dll").c_str());
    auto get =
        m ? reinterpret_cast<Runtime* (*)()>(reinterpret_cast<void*>(GetProcAddress(m, "fake_webview2"))) : nullptr;
    return get ? get() : nullptr;
  }();
  if (!r) throw std::runtime_error("no test double beside the test program");
  return *r;
}

// What the newest controller was told; all empty before there is one.
const fake::ViewRecord& view_record(int index = -1) {
  static const fake::ViewRecord none;
  const auto& views = runtime().record().views;
  if (views.empty()) return none;
  return *views.at(index < 0 ? views.size() + index : index);
}

// Runs what the view queued for the message loop.
void settle() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// The injected bridge with the window's key in place.
std::string key_of(const std::wstring& bridge) {
  std::smatch m;
  const std::string text = narrow(bridge);
  static const std::regex key(R"(\}\)\('([0-9a-f]{32})'\);)");
  return std::regex_search(text, m, key) ? m[1].str() : std::string();
}

class WebView2Fake : public ::testing::Test {
 protected:
  void SetUp() override {
    runtime().reset();
    parent_ = make_parent();
    ASSERT_NE(parent_, nullptr);
  }
  void TearDown() override {
    if (view_) view_->close();
    view_.reset();
    DestroyWindow(parent_);
  }
  void create(const WindowSettings& settings = main_window()) {
    auto made = create_web_view(parent_, shell(), settings);
    ASSERT_TRUE(made.ok()) << made.error();
    view_ = std::move(made.value());
  }
  const fake::Record& record() { return runtime().record(); }

  HWND parent_ = nullptr;
  std::unique_ptr<WebView> view_;
};

TEST_F(WebView2Fake, CreatesTheEnvironmentAndControllerAsConfigured) {
  create();
  const auto& r = record();
  const auto& v = view_record();
  // The installed runtime, any from the oldest the backend works with on (not from the
  // SDK's own, which is newer).
  EXPECT_FALSE(r.browser_folder_given);
  EXPECT_EQ(r.target_version, std::optional<std::wstring>(L"100.0.1185.39"));
  EXPECT_EQ(r.user_data_folder, local_app_data() + L"\\com.veltrane.app\\EBWebView");
  EXPECT_EQ(v.parent, parent_);
  RECT client;
  GetClientRect(parent_, &client);
  EXPECT_TRUE(EqualRect(&v.bounds, &client));
  ASSERT_TRUE(v.background);
  EXPECT_EQ(v.background->A, 0);  // transparent
  EXPECT_EQ(v.zoom_control, false);
  EXPECT_EQ(v.pinch_zoom, false);
  EXPECT_EQ(v.dev_tools, false);
  EXPECT_EQ(v.web_messages, true);
  EXPECT_EQ(v.context_menus, std::nullopt);  // the runtime's default
  EXPECT_EQ(v.external_drop, false);         // dropped files are the shell's
  EXPECT_EQ(v.detect_scale, false);
  EXPECT_EQ(v.rasterization_scale, GetDpiForWindow(parent_) / 96.0);
}

TEST_F(WebView2Fake, FilterAndScriptsAreInPlaceBeforeThePageLoads) {
  create();
  const auto& r = view_record();
  ASSERT_EQ(r.filters.size(), 1u);
  EXPECT_EQ(r.filters[0].uri, std::wstring(kOrigin) + L"/*");
  EXPECT_EQ(r.filters[0].context, COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL);
  EXPECT_EQ(r.navigations, std::vector<std::wstring>{std::wstring(kOrigin) + L"/index.html"});
  // The filter first, every script's completion, then the one navigation.
  std::vector<std::string> expected{"filter"};
  expected.insert(expected.end(), shell().page_scripts().size(), "script-added");
  expected.push_back("navigate");
  EXPECT_EQ(r.steps, expected);

  // The shell's scripts in its order, each for the top document only; the bridge first,
  // carrying a key of this window's.
  const auto& scripts = shell().page_scripts();
  ASSERT_EQ(r.scripts.size(), scripts.size());
  ASSERT_GE(scripts.size(), 3u);  // bridge, drag regions, link interception
  EXPECT_EQ(scripts[0], (PageScript{"bridge", std::string(kWebview2BridgeJs)}));
  EXPECT_EQ(scripts[1], (PageScript{"drag-region", std::string(kDragRegionJs)}));
  EXPECT_EQ(scripts[2], (PageScript{"plugin:opener", std::string(kLinkInterceptionJs)}));
  const std::string key = key_of(r.scripts[0]);
  ASSERT_EQ(key.size(), 32u);
  std::string bridge(kWebview2BridgeJs);
  bridge.replace(bridge.find("@CHANNEL_KEY@"), 13, key);
  const auto top_only = [](const std::string& s) { return widen("if (window === window.top) {\n" + s + "\n}\n"); };
  EXPECT_EQ(r.scripts[0], top_only(bridge));
  for (std::size_t i = 1; i < scripts.size(); ++i) EXPECT_EQ(r.scripts[i], top_only(scripts[i].source)) << i;

  // Another window gets another key.
  view_->close();
  runtime().reset();
  create();
  EXPECT_NE(key_of(view_record().scripts.at(0)), key);
}

TEST_F(WebView2Fake, ServesTheEmbeddedAssetsUnderTheAppOrigin) {
  create();
  const Assets& assets = *shell().context().assets;
  std::string script, style;
  assets.iter([&](std::string_view key, std::span<const std::uint8_t>) {
    if (key.starts_with("/assets/") && key.ends_with(".js")) script = key;
    if (key.starts_with("/assets/") && key.ends_with(".css")) style = key;
  });
  ASSERT_FALSE(script.empty());
  ASSERT_FALSE(style.empty());
  struct Case {
    std::string path;  // after the origin
    std::string key;   // the asset it answers with
  } cases[] = {{"/", "/index.html"}, {"/index.html", "/index.html"}, {"/index.html?v=2#top", "/index.html"},
               {script, script},     {script + "?v=1#x", script},    {style, style}};
  for (const auto& c : cases) {
    auto response = runtime().request(kOrigin + widen(c.path));
    ASSERT_TRUE(response) << c.path;
    const auto expected = assets.get(c.key);
    ASSERT_TRUE(expected) << c.key;
    EXPECT_EQ(response->status, 200) << c.path;
    EXPECT_EQ(response->reason, L"OK");
    EXPECT_EQ(response->headers, widen("Content-Type: " + std::string(mime_type(c.key)))) << c.path;
    EXPECT_EQ(response->body, *expected) << c.path;
  }
  EXPECT_EQ(runtime().request(kOrigin + widen(script))->headers, L"Content-Type: text/javascript");
  EXPECT_EQ(runtime().request(kOrigin + widen(style))->headers, L"Content-Type: text/css");

  // A path of no asset gets the page, as on Linux.
  auto missing = runtime().request(std::wstring(kOrigin) + L"/assets/missing.js");
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 200);
  EXPECT_EQ(missing->headers, L"Content-Type: text/html");
  EXPECT_EQ(missing->body, *assets.get("/index.html"));

  // Other addresses are left alone, even where a looser match hands them to the handler.
  for (const wchar_t* other :
       {L"http://veltrane.localhost.example.com/index.html", L"https://veltrane.localhost/index.html",
        L"http://veltrane.localhost:8080/index.html", L"http://example.com/?u=http://veltrane.localhost/index.html"})
    EXPECT_FALSE(runtime().request(other, /*unfiltered=*/true)) << narrow(other);
}

// A step of the answer that fails still answers, with a 500 and no body: a request left
// unanswered would go on to the network.
TEST_F(WebView2Fake, EveryRequestOfTheAppOriginIsAnsweredWhenAStepFails) {
  create();
  const auto no_failures = [] {
    runtime().fail_request_uri(false);
    runtime().fail_responses(0);
    g_fail_streams = false;
  };
  const struct {
    const char* what;
    std::function<void()> fail;
  } cases[] = {
      {"the address cannot be read", [] { runtime().fail_request_uri(true); }},
      {"the body's stream cannot be made", [] { g_fail_streams = true; }},
      {"the response cannot be made", [] { runtime().fail_responses(1); }},
  };
  const std::wstring page = std::wstring(kOrigin) + L"/index.html";
  for (const auto& c : cases) {
    c.fail();
    auto response = runtime().request(page);
    no_failures();
    ASSERT_TRUE(response) << c.what;
    EXPECT_EQ(response->status, 500) << c.what;
    EXPECT_EQ(response->reason, L"Internal Server Error") << c.what;
    EXPECT_TRUE(response->body.empty()) << c.what;
    ASSERT_TRUE(runtime().request(page)) << c.what;
    EXPECT_EQ(runtime().request(page)->status, 200) << c.what << ": the next request";
  }
}

TEST_F(WebView2Fake, APageWithoutIndexAnswersNotFoundAsOnLinux) {
  auto bare = build_shell(std::make_unique<NoAssets>());
  auto made = create_web_view(parent_, *bare, main_window());
  ASSERT_TRUE(made.ok()) << made.error();
  auto missing = runtime().request(std::wstring(kOrigin) + L"/index.html");
  ASSERT_TRUE(missing);
  const AssetResponse linux_answer = bare->serve("/index.html");
  EXPECT_EQ(linux_answer.status, 404);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->reason, L"Not Found");
  EXPECT_EQ(missing->headers, L"Content-Type: text/plain; charset=utf-8");
  EXPECT_EQ(missing->body, linux_answer.body);
  EXPECT_FALSE(missing->body.empty());
  made.value()->close();
}

TEST_F(WebView2Fake, OnlyTheTopDocumentsBridgeReachesTheChannel) {
  create();
  const std::wstring key = widen(key_of(view_record().scripts.at(0)));
  const std::wstring page = std::wstring(kOrigin) + L"/index.html";
  const std::wstring version = LR"({"cmd":"plugin:app|version","args":{}})";

  const std::wstring good = key + L" 7 " + version;
  runtime().message(page, &good);
  EXPECT_TRUE(view_record().posted.empty());  // answered from the loop, after the event
  settle();
  ASSERT_EQ(view_record().posted.size(), 1u);
  const std::string reply = narrow(view_record().posted[0]);
  ASSERT_TRUE(reply.starts_with("7 ")) << reply;
  EXPECT_EQ(nlohmann::json::parse(reply.substr(2)), nlohmann::json({{"ok", true}, {"value", "2.3.0"}}));

  // Not a string inside the bridge's message: answered as malformed, as on Linux.
  const std::wstring not_text = key + L" 8";
  runtime().message(page, &not_text);
  settle();
  ASSERT_EQ(view_record().posted.size(), 2u);
  EXPECT_EQ(narrow(view_record().posted[1]), "8 " + Channel::malformed("not a string"));

  // The longest call number the bridge can send.
  const std::wstring longest = key + L" 123456789012345 " + version;
  runtime().message(page, &longest);
  settle();
  ASSERT_EQ(view_record().posted.size(), 3u);
  EXPECT_TRUE(narrow(view_record().posted[2]).starts_with("123456789012345 {")) << narrow(view_record().posted[2]);

  // Neither a frame's document (a source of another origin), nor a post without the
  // window's key, nor a message that is no string gets anywhere, or any answer.
  const std::wstring other_key(key.size(), L'0');
  struct Case {
    const char* what;
    std::wstring source;
    std::optional<std::wstring> text;
  } refused[] = {
      {"another origin", L"https://example.com/frame.html", good},
      {"a look-alike host", L"http://veltrane.localhost.example.com/", good},
      {"https", L"https://veltrane.localhost/index.html", good},
      {"a null origin", L"about:srcdoc", good},
      {"no key", page, L"9 " + version},
      {"a wrong key", page, other_key + L" 9 " + version},
      {"the key without its separator", page, key + L"9 " + version},
      {"no number", page, key + L" x " + version},
      {"a number too long", page, key + L" 1234567890123456 " + version},
      {"not a string", page, std::nullopt},
  };
  for (const auto& c : refused) {
    runtime().message(c.source, c.text ? &*c.text : nullptr);
    settle();
    EXPECT_EQ(view_record().posted.size(), 3u) << c.what;
  }

  // Closed, even with a message on its way: nothing reaches the shell any more.
  runtime().message(page, &good);
  view_->close();
  runtime().message(page, &good);
  settle();
  EXPECT_EQ(view_record().posted.size(), 3u);
}

TEST_F(WebView2Fake, TheTopDocumentStaysOnTheAppOriginOpensNoWindowAndSavesNoDownload) {
  create();
  for (const wchar_t* uri : {L"http://veltrane.localhost/index.html", L"http://veltrane.localhost/?reload=1"})
    EXPECT_FALSE(runtime().navigation_starting(uri)) << narrow(uri);
  for (const wchar_t* uri :
       {L"https://example.com/", L"http://veltrane.localhost.example.com/", L"https://veltrane.localhost/",
        L"about:blank", L"file:///C:/users/x.html", L"http://veltrane.localhost:1420/"})
    EXPECT_TRUE(runtime().navigation_starting(uri)) << narrow(uri);
  EXPECT_TRUE(runtime().new_window(L"https://example.com/"));
  EXPECT_TRUE(runtime().new_window(L"http://veltrane.localhost/index.html"));
  EXPECT_TRUE(runtime().download_starting());
}

// A start page elsewhere (a local server) is loaded and answered on exactly its own origin;
// an address that merely begins like it is neither, nor the application's page, which
// would take its place.
TEST_F(WebView2Fake, AStartPageOfAnotherOriginKeepsExactlyThatOrigin) {
  const std::wstring version = LR"({"cmd":"plugin:app|version","args":{}})";
  struct Case {
    const char* start;
    const wchar_t* same;
    std::vector<const wchar_t*> others;
  } cases[] = {
      {"http://127.0.0.1:8787/start.html",
       L"http://127.0.0.1:8787/next.html?x=1",
       {L"http://127.0.0.1:87870/start.html", L"http://127.0.0.1/start.html", L"http://127.0.0.10:8787/start.html",
        L"https://127.0.0.1:8787/start.html", L"http://veltrane.localhost/index.html"}},
      {"http://localhost/start.html",
       L"http://localhost/",
       {L"http://localhost:8080/start.html", L"http://localhost.example/start.html", L"http://localhost0/",
        L"https://localhost/start.html", L"ws://localhost/"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start);
    WindowSettings settings = main_window();
    settings.url = parse_url(c.start).value();
    runtime().reset();
    create(settings);
    EXPECT_EQ(view_record().navigations, std::vector<std::wstring>{widen(c.start)});
    const std::wstring message = widen(key_of(view_record().scripts.at(0))) + L" 1 " + version;

    EXPECT_FALSE(runtime().navigation_starting(c.same));
    runtime().message(c.same, &message);
    settle();
    EXPECT_EQ(view_record().posted.size(), 1u);
    for (const wchar_t* other : c.others) {
      EXPECT_TRUE(runtime().navigation_starting(other)) << narrow(other);
      runtime().message(other, &message);
      settle();
      EXPECT_EQ(view_record().posted.size(), 1u) << narrow(other);
    }
    view_->close();
    view_.reset();
  }
}

// The view enters the thread's COM apartment for its own use and leaves it once, when
// closed: the loop's apartment stays, and once the loop leaves too, the thread is free.
TEST_F(WebView2Fake, AClosedViewLeavesTheThreadsApartmentAsItFoundIt) {
  const auto free_for_another = [] {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr == S_OK;
  };
  ASSERT_TRUE(free_for_another()) << "an earlier view left the apartment entered";
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_OK);  // the loop's
  create();
  view_->close();
  view_.reset();  // closes again
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE) << "the loop's apartment is gone";
  CoUninitialize();
  CoUninitialize();
  EXPECT_TRUE(free_for_another());
}

TEST_F(WebView2Fake, FollowsTheWindow) {
  create();
  const RECT bounds{0, 0, 520, 1600};
  view_->set_bounds(bounds);
  EXPECT_TRUE(EqualRect(&view_record().bounds, &bounds));
  view_->dpi_changed(192);
  EXPECT_EQ(view_record().rasterization_scale, 2.0);
  view_->focus();
  EXPECT_EQ(view_record().focus_moves, 1);
  view_->parent_moved();
  EXPECT_EQ(view_record().parent_moves, 1);
  view_->set_visible(false);
  EXPECT_EQ(view_record().visible, false);
  view_->set_visible(true);
  EXPECT_EQ(view_record().visible, true);
  view_->close();
  EXPECT_TRUE(view_record().closes == 1);
  view_->set_bounds(RECT{0, 0, 1, 1});  // after close: nothing to reach
  EXPECT_TRUE(EqualRect(&view_record().bounds, &bounds));
}

// A clock the test moves; the view reads it when a process fails.
struct TestClock {
  std::shared_ptr<std::chrono::steady_clock::time_point> now =
      std::make_shared<std::chrono::steady_clock::time_point>();
  FailureClock clock() const {
    return [now = now] { return *now; };
  }
  void at(std::chrono::seconds since_start) { *now = std::chrono::steady_clock::time_point() + since_start; }
};

// Runs what the view queued, as settle() does; the status of the loop's end when the view
// asked for it.
std::optional<int> settle_until_quit() {
  std::optional<int> quit;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT) {
      quit = static_cast<int>(msg.wParam);
      continue;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return quit;
}

std::unique_ptr<WebView> timed_view(HWND parent, const TestClock& clock) {
  auto made = WebView2View::create(parent, shell(), main_window(), clock.clock());
  if (!made) throw std::runtime_error(made.error());
  return std::move(made.value());
}

// A failure raised and dealt with: what reached the console, and the loop's status if the
// view ended it.
struct Outcome {
  std::string console;
  std::optional<int> quit;
};
Outcome fail(COREWEBVIEW2_PROCESS_FAILED_KIND kind, std::optional<int> exit_code) {
  testing::internal::CaptureStderr();
  runtime().process_failed(kind, exit_code);
  Outcome out;
  out.quit = settle_until_quit();
  out.console = testing::internal::GetCapturedStderr();
  return out;
}

constexpr int kAccessViolation = static_cast<int>(0xC0000005);

// The runtime shows its error page in place of a crashed page, and a hung one stays: the
// page is loaded again, in the same web view.
TEST_F(WebView2Fake, ARenderProcessThatExitedOrHangsHasThePageLoadedAgain) {
  const struct {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    std::optional<int> exit_code;
  } cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, kAccessViolation},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, std::nullopt},  // a runtime before 1.0.818.41
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, STILL_ACTIVE},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    runtime().reset();
    create();
    const Outcome out = fail(c.kind, c.exit_code);
    EXPECT_EQ(out.quit, std::nullopt);
    EXPECT_EQ(out.console, "");
    EXPECT_EQ(view_record().reloads, 1);
    EXPECT_EQ(record().environments, 1);
    EXPECT_EQ(static_cast<int>(record().views.size()), 1);
    EXPECT_EQ(view_record().closes, 0);
    EXPECT_EQ(view_record().navigations.size(), 1u);
    view_->close();
  }
}

// The browser process takes the web view with it: a new environment and controller in the
// same window load the page again, served and answered as the first.
TEST_F(WebView2Fake, ABrowserProcessThatExitedIsMadeAgainInTheSameWindow) {
  create();
  view_->set_visible(false);  // minimized
  const fake::ViewRecord first = view_record();
  const std::wstring data_folder = record().user_data_folder;
  const std::size_t scripts = first.scripts.size();
  const Outcome out = fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1);
  EXPECT_EQ(out.quit, std::nullopt);
  EXPECT_EQ(out.console, "");
  EXPECT_EQ(view_record(0).closes, 1);  // the dead controller
  EXPECT_EQ(record().environments, 2);
  ASSERT_EQ(record().views.size(), 2u);
  const auto& r = view_record();
  EXPECT_EQ(r.environment, 2);
  EXPECT_EQ(r.reloads, 0);
  EXPECT_EQ(r.parent, parent_);
  EXPECT_EQ(record().user_data_folder, data_folder);
  EXPECT_TRUE(EqualRect(&r.bounds, &first.bounds));
  EXPECT_EQ(r.background->A, 0);
  EXPECT_EQ(r.pinch_zoom, false);
  EXPECT_EQ(r.visible, false);  // still minimized
  // The filter, the scripts and the page again, in the same order.
  EXPECT_EQ(r.steps, first.steps);
  ASSERT_EQ(r.scripts.size(), scripts);
  EXPECT_EQ(r.navigations, std::vector<std::wstring>{std::wstring(kOrigin) + L"/index.html"});

  const std::wstring page = std::wstring(kOrigin) + L"/index.html";
  auto response = runtime().request(page);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->status, 200);
  const std::wstring call = widen(key_of(r.scripts.at(0))) + LR"( 4 {"cmd":"plugin:app|version","args":{}})";
  runtime().message(page, &call);
  settle();
  ASSERT_EQ(view_record().posted.size(), 1u);
  EXPECT_TRUE(narrow(view_record().posted[0]).starts_with("4 {")) << narrow(view_record().posted[0]);
  EXPECT_TRUE(runtime().navigation_starting(L"https://example.com/"));  // the policy again

  // And once more: the new web view follows its processes too.
  EXPECT_EQ(fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1).quit, std::nullopt);
  EXPECT_EQ(record().environments, 3);
  EXPECT_EQ(record().views.size(), 3u);
  EXPECT_EQ(view_record().navigations.size(), 1u);
}

// Frames, helper and GPU processes are the runtime's to restart; the page is untouched
// and they do not count towards giving up.
TEST_F(WebView2Fake, OtherProcessesNeedNothing) {
  create();
  for (const auto kind : {COREWEBVIEW2_PROCESS_FAILED_KIND_FRAME_RENDER_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_UTILITY_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_SANDBOX_HELPER_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_GPU_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_PLUGIN_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_PPAPI_BROKER_PROCESS_EXITED,
                          COREWEBVIEW2_PROCESS_FAILED_KIND_UNKNOWN_PROCESS_EXITED}) {
    const Outcome out = fail(kind, 1);
    EXPECT_EQ(out.quit, std::nullopt) << kind;
    EXPECT_EQ(out.console, "") << kind;
  }
  EXPECT_EQ(view_record().reloads, 0);
  EXPECT_EQ(record().environments, 1);
  EXPECT_EQ(view_record().navigations.size(), 1u);
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1).quit, std::nullopt);
  EXPECT_EQ(view_record().reloads, 2);
}

// The third failure within a minute, of any kind that is recovered from, ends the loop
// with the status of a fatal failure after one line naming it; nothing after that.
TEST_F(WebView2Fake, TheThirdFailureWithinAMinuteEndsTheProcess) {
  using std::chrono::seconds;
  const struct {
    std::vector<int> at;  // seconds since the start, one failure each
    int ends_at;          // the failure that ends the process, or -1
  } cases[] = {
      {{0, 0, 0}, 2},       {{0, 30, 59}, 2},        {{0, 30, 60}, -1},  // a minute after is not within it
      {{0, 30, 61, 62}, 3}, {{0, 61, 122, 183}, -1}, {{0, 59, 117, 118}, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.at));
    runtime().reset();
    TestClock clock;
    view_ = timed_view(parent_, clock);
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      clock.at(seconds(c.at[i]));
      const Outcome out = fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, kAccessViolation);
      if (static_cast<int>(i) != c.ends_at) {
        EXPECT_EQ(out.quit, std::nullopt) << i;
        EXPECT_EQ(out.console, "") << i;
        continue;
      }
      EXPECT_EQ(out.quit, 101) << i;
      EXPECT_EQ(out.console,
                "the web view failed 3 times within a minute; the last time its render process exited "
                "(exit code 0xC0000005)\n");
      EXPECT_EQ(view_record().reloads, static_cast<int>(i));  // not loaded again
    }
    if (c.ends_at >= 0) {
      const Outcome after = fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1);
      EXPECT_EQ(after.quit, std::nullopt);
      EXPECT_EQ(after.console, "");
      EXPECT_EQ(record().environments, 1);
    }
    view_->close();
  }
}

// The line names the last failure's kind and exit code; the kinds count together.
TEST_F(WebView2Fake, TheLastLineNamesTheFailure) {
  const struct {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    std::optional<int> exit_code;
    const char* named;
  } cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1, "its browser process exited (exit code 1)"},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, STILL_ACTIVE,
       "its render process stopped responding (exit code 259)"},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, std::nullopt,
       "its render process exited (no exit code)"},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, -1, "its render process exited (exit code 0xFFFFFFFF)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    runtime().reset();
    create();
    fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1);
    fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, STILL_ACTIVE);
    const Outcome out = fail(c.kind, c.exit_code);
    EXPECT_EQ(out.quit, 101);
    EXPECT_EQ(out.console, std::string("the web view failed 3 times within a minute; the last time ") + c.named + "\n");
    view_->close();
  }
}

// A recovery that fails leaves no window without its page: one line, and the loop ends.
TEST_F(WebView2Fake, ARecoveryThatFailsEndsTheProcess) {
  const struct {
    const char* what;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    std::function<void()> fail_next;
    const char* line;
  } cases[] = {
      {"the page cannot be loaded again", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       [] { runtime().fail_reload(E_FAIL); },
       R"(^the web view cannot recover after its render process exited \(exit code 1\): )"
       R"(cannot load the page again: .+ \(HRESULT 0x80004005\)\n$)"},
      {"no environment", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
       [] { runtime().fail_environment(S_OK, E_ACCESSDENIED); },
       R"(^the web view cannot recover after its browser process exited \(exit code 1\): )"
       R"(cannot create the WebView2 environment: .+ \(HRESULT 0x80070005\)\n$)"},
      {"no controller", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
       [] { runtime().fail_controller(E_ABORT); },
       R"(^the web view cannot recover after its browser process exited \(exit code 1\): )"
       R"(cannot create the WebView2 controller: .+ \(HRESULT 0x80004004\)\n$)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runtime().reset();
    create();
    c.fail_next();
    const Outcome out = fail(c.kind, 1);
    EXPECT_EQ(out.quit, 101);
    EXPECT_TRUE(std::regex_match(out.console, std::regex(c.line))) << out.console;
    view_->close();
  }
}

TEST_F(WebView2Fake, FillsTheClientAreaOfTheShellsWindowAfterSetSize) {
  auto window = Win32Window::create(main_window(), nullptr, [](Win32Window&) {});
  ASSERT_TRUE(window.ok()) << window.error();
  Win32Window& w = *window.value();
  auto made = create_web_view(w.hwnd(), shell(), main_window());
  ASSERT_TRUE(made.ok()) << made.error();
  w.attach_view(std::move(made.value()));
  RECT client;
  for (const PhysicalSize size : {PhysicalSize{400, 900}, PhysicalSize{261, 301}}) {
    ASSERT_TRUE(w.set_size(size).ok()) << size.width;
    settle();
    GetClientRect(w.hwnd(), &client);
    EXPECT_EQ(client.right - client.left, size.width);
    EXPECT_TRUE(EqualRect(&view_record().bounds, &client))
        << view_record().bounds.right << "x" << view_record().bounds.bottom;
  }
  w.destroy();
  EXPECT_TRUE(view_record().closes == 1);
}

TEST_F(WebView2Fake, ARuntimeThatFailsIsReportedWithItsHresult) {
  struct Case {
    const char* what;
    HRESULT call, completion, controller;
    const char* pattern;
  } cases[] = {
      {"no runtime", HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), S_OK, S_OK,
       R"(^cannot create the WebView2 environment: .+ \(HRESULT 0x80070002\)$)"},
      {"data folder not writable", S_OK, E_ACCESSDENIED, S_OK,
       R"(^cannot create the WebView2 environment: .+ \(HRESULT 0x80070005\)$)"},
      {"controller", S_OK, S_OK, E_ABORT, R"(^cannot create the WebView2 controller: .+ \(HRESULT 0x80004004\)$)"},
  };
  for (const auto& c : cases) {
    runtime().reset();
    runtime().fail_environment(c.call, c.completion);
    runtime().fail_controller(c.controller);
    auto made = create_web_view(parent_, shell(), main_window());
    ASSERT_FALSE(made.ok()) << c.what;
    EXPECT_TRUE(std::regex_match(made.error(), std::regex(c.pattern))) << c.what << ": " << made.error();
    EXPECT_TRUE(view_record().navigations.empty()) << c.what;
  }
}

// The installed runtime is asked for before the environment is made: none, or one older
// than the backend needs, is named with the version needed; any newer one starts, one
// older than the SDK the build uses included.
TEST_F(WebView2Fake, TheInstalledRuntimeIsAtLeastTheOldestTheBackendWorksWith) {
  const std::string needed = R"(^the Microsoft Edge WebView2 Runtime 100\.0\.1185\.39 or newer is needed, )";
  const struct {
    const wchar_t* installed;
    const char* refused;  // what the text says was found
  } cases[] = {
      {nullptr, "but none is installed"},
      {L"99.0.1150.38", R"(but 99\.0\.1150\.38 is installed)"},
      {L"100.0.1185.38", R"(but 100\.0\.1185\.38 is installed)"},
      {L"100.0.1185.39", nullptr},
      {L"109.0.1518.78", nullptr},
      {L"131.0.2903.40", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed ? narrow(c.installed) : "none");
    runtime().reset();
    runtime().install_runtime(c.installed);
    auto made = create_web_view(parent_, shell(), main_window());
    if (c.refused) {
      ASSERT_FALSE(made.ok());
      EXPECT_TRUE(std::regex_match(made.error(), std::regex(needed + c.refused + R"(: .+ \(HRESULT 0x80070002\)$)")))
          << made.error();
      EXPECT_FALSE(record().environment_created);
      continue;
    }
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(view_record().navigations.size(), 1u);
    made.value()->close();
  }
}

// In a folder without the loader, where the search path (the working folder and PATH)
// has one: the loader is taken from beside the executable only.
TEST(WebView2NoLoader, TheMissingLoaderIsNamed) {
  ASSERT_EQ(GetFileAttributesW((own_folder() + L"WebView2Loader.dll").c_str()), INVALID_FILE_ATTRIBUTES);
  const std::wstring elsewhere = own_folder() + L"..\\";
  ASSERT_NE(GetFileAttributesW((elsewhere + L"WebView2Loader.dll").c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(SetCurrentDirectoryW(elsewhere.c_str()));
  wchar_t path[32767];
  const DWORD n = GetEnvironmentVariableW(L"PATH", path, 32767);
  ASSERT_TRUE(SetEnvironmentVariableW(L"PATH", (elsewhere + L";" + std::wstring(path, n)).c_str()));
  HWND parent = make_parent();
  auto made = create_web_view(parent, shell(), main_window());
  ASSERT_FALSE(made.ok());
  EXPECT_TRUE(
      std::regex_match(made.error(), std::regex(R"(^cannot load .+\\WebView2Loader\.dll: .+ \(HRESULT 0x8007007E\)$)")))
      << made.error();
  DestroyWindow(parent);
}

// Beside a file of the loader's name that is no DLL: the system's text for it names the
// file, with no placeholder left in it.
TEST(WebView2BadLoader, TheSystemsTextNamesTheLoader) {
  HWND parent = make_parent();
  auto made = create_web_view(parent, shell(), main_window());
  ASSERT_FALSE(made.ok());
  EXPECT_TRUE(std::regex_match(
      made.error(), std::regex(R"(^cannot load (.+\\WebView2Loader\.dll): [^%]*\1[^%]* \(HRESULT 0x800700C1\)$)")))
      << made.error();
  DestroyWindow(parent);
}

// Beside Microsoft's loader, where no runtime is installed (Wine has none). The test's
// time limit keeps a loader that waits for one from passing.
TEST(WebView2RealLoader, NoRuntimeIsReportedAtOnce) {
  HWND parent = make_parent();
  const auto start = std::chrono::steady_clock::now();
  auto made = create_web_view(parent, shell(), main_window());
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(made.ok());
  EXPECT_TRUE(std::regex_match(made.error(), std::regex(R"(^the Microsoft Edge WebView2 Runtime 100\.0\.1185\.39 )"
                                                        R"(or newer is needed, but none is installed: )"
                                                        R"(.+ \(HRESULT 0x80070002\)$)")))
      << made.error();
  std::printf("real loader: %s (%lld ms)\n", made.error().c_str(),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  DestroyWindow(parent);
}

}  // namespace

// In place of the library's own (memory_stream.cpp).
Com<IStream> memory_stream(std::span<const std::uint8_t> bytes) {
  if (g_fail_streams) return nullptr;
  return Com<IStream>::adopt(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
}

}  // namespace veltrane::shell::win32
