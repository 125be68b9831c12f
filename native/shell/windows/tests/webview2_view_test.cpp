// The WebView2 web view against the runtime's test double (fake_webview2.hpp), which
// the backend loads from beside this program as it loads the real loader. Copies of this
// program in folders of their own meet no loader and Microsoft's real one.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <malloc.h>
#include <new>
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
#include "windows/com_apartment.hpp"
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

// Makes this program's memory_stream fail, or throw.
bool g_fail_streams = false;
bool g_throw_streams = false;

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

// Runs the loop's messages, timers included, until `done()` or the view asks the loop to
// end, for 20 s at most; the status of the loop's end when the view asked for it.
std::optional<int> settle_until(const std::function<bool()>& done) {
  std::optional<int> quit;
  const ULONGLONG end = GetTickCount64() + 20000;
  for (;;) {
    if (const auto q = settle_until_quit()) quit = q;
    if (quit || done() || GetTickCount64() > end) return quit;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, 50, QS_ALLINPUT);
  }
}

// A view made, and what it made settled: its start-up's failure, whether create_web_view
// returned it or the loop heard of it later.
struct Made {
  std::unique_ptr<WebView> view;
  std::optional<std::string> error;
  int failures_heard = 0;
};
Made make_view(HWND parent, Shell& s = shell(), const WindowSettings& settings = main_window(),
               WebView2Timing timing = {}) {
  auto heard = std::make_shared<Made>();
  auto made = WebView2View::create(
      parent, s, settings,
      [heard](const std::string& error) {
        heard->error = error;
        ++heard->failures_heard;
      },
      std::move(timing));
  if (!made) return Made{nullptr, made.error(), 0};
  Made out{std::move(made.value()), std::nullopt, 0};
  settle();
  out.error = heard->error;
  out.failures_heard = heard->failures_heard;
  return out;
}

std::unique_ptr<WebView> timed_view(HWND parent, const TestClock& clock) {
  Made made = make_view(parent, shell(), main_window(), {.now = clock.clock()});
  if (made.error) throw std::runtime_error(*made.error);
  return std::move(made.view);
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
  void create(const WindowSettings& settings = main_window(), WebView2Timing timing = {}) {
    Made made = make_view(parent_, shell(), settings, std::move(timing));
    ASSERT_FALSE(made.error) << *made.error;
    view_ = std::move(made.view);
  }
  const fake::Record& record() { return runtime().record(); }

  HWND parent_ = nullptr;
  std::unique_ptr<WebView> view_;
};

TEST_F(WebView2Fake, CreatesTheEnvironmentAndControllerAsConfigured) {
  // Pinch zoom stays off whether the zoom keys are on or not.
  for (const bool zoom_keys : {true, false}) {
    SCOPED_TRACE(zoom_keys);
    WindowSettings settings = main_window();
    settings.zoom_hotkeys_enabled = zoom_keys;
    runtime().reset();
    create(settings);
    EXPECT_EQ(view_record().zoom_control, zoom_keys);
    EXPECT_EQ(view_record().pinch_zoom, false);
    view_->close();
  }
  runtime().reset();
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

// A step of the answer that fails still answers, with a 500 and no body, also when that
// 500 cannot be made either (the one made with the web view then): a request left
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
      {"neither the response nor its 500 can be made", [] { runtime().fail_responses(2); }},
      {"the address cannot be read, nor the 500 made",
       [] {
         runtime().fail_request_uri(true);
         runtime().fail_responses(1);
       }},
      {"the body's stream cannot be made, nor the 500",
       [] {
         g_fail_streams = true;
         runtime().fail_responses(1);
       }},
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

  // A web view that could not make its 500 would have nothing left to answer with.
  view_->close();
  runtime().reset();
  runtime().fail_responses(1);
  Made made = make_view(parent_);
  ASSERT_TRUE(made.error);
  EXPECT_TRUE(std::regex_match(*made.error, std::regex(R"(^cannot make the web view's failure response: )"
                                                       R"(.+ \(HRESULT 0x8007000E\)$)")))
      << *made.error;
  EXPECT_TRUE(view_record().navigations.empty());
}

TEST_F(WebView2Fake, APageWithoutIndexAnswersNotFoundAsOnLinux) {
  auto bare = build_shell(std::make_unique<NoAssets>());
  Made made = make_view(parent_, *bare);
  ASSERT_FALSE(made.error) << *made.error;
  auto missing = runtime().request(std::wstring(kOrigin) + L"/index.html");
  ASSERT_TRUE(missing);
  const AssetResponse linux_answer = bare->serve("/index.html");
  EXPECT_EQ(linux_answer.status, 404);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->reason, L"Not Found");
  EXPECT_EQ(missing->headers, L"Content-Type: text/plain; charset=utf-8");
  EXPECT_EQ(missing->body, linux_answer.body);
  EXPECT_FALSE(missing->body.empty());
  made.view->close();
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
  EXPECT_EQ(nlohmann::json::parse(reply.substr(2)), nlohmann::json({{"ok", true}, {"value", VELTRANE_VERSION}}));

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

// An opaque top document that the runtime lets commit although its navigation was
// cancelled has no channel and no way back: the start page is loaded again in its place.
// What the policy admits, or what stays cancelled, is left as it is.
TEST_F(WebView2Fake, ARefusedTopDocumentThatCommitsAnywayGivesWayToTheStartPage) {
  const struct {
    const char* start;  // none: the application's page
    const wchar_t* uri;
    bool commits;  // as the double lets it
    bool start_again;
  } cases[] = {
      {nullptr, L"about:blank", true, true},
      {nullptr, L"about:blank#x", true, true},
      {nullptr, L"about:srcdoc", true, true},
      {nullptr, L"blob:http://veltrane.localhost/0b7e1e4c-5bd4-4a4c-9f0e-5a1b2c3d4e5f", false, false},
      {nullptr, L"https://example.com/", false, false},
      {nullptr, L"http://veltrane.localhost/index.html#top", true, false},
      {"http://127.0.0.1:8787/start.html", L"about:blank", true, true},
      {"http://127.0.0.1:8787/start.html", L"http://127.0.0.1:8787/next.html", true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(narrow(c.uri));
    WindowSettings settings = main_window();
    if (c.start) settings.url = parse_url(c.start).value();
    runtime().reset();
    create(settings);
    const std::vector<std::wstring> first = view_record().navigations;
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(runtime().top_document_goes_to(c.uri), c.commits);
    std::vector<std::wstring> expected = first;
    if (c.start_again) expected.push_back(first[0]);
    EXPECT_EQ(view_record().navigations, expected);
    view_->close();
    view_.reset();
  }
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

// The apartment is its owner's: entered once and left once, whatever the views made and
// closed inside it do; a thread in another apartment is left as it is.
TEST_F(WebView2Fake, TheApartmentIsEnteredAndLeftOnceByItsOwner) {
  const auto free_for_another = [] {
    const HRESULT hr = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    if (SUCCEEDED(hr)) CoUninitialize();
    return hr == S_OK;
  };
  ASSERT_TRUE(free_for_another()) << "an earlier test left the apartment entered";
  {
    const ComApartment apartment;
    ASSERT_TRUE(apartment);
    create();
    view_->close();
    view_.reset();
    EXPECT_EQ(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED), S_FALSE) << "the apartment is gone";
    CoUninitialize();
  }
  EXPECT_TRUE(free_for_another());
  ASSERT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_OK);
  {
    const ComApartment apartment;
    EXPECT_EQ(apartment.result(), RPC_E_CHANGED_MODE);
  }
  EXPECT_EQ(CoInitializeEx(nullptr, COINIT_MULTITHREADED), S_FALSE) << "the other apartment was left";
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

// The runtime shows its error page in place of a crashed page: the page is loaded again,
// in the same web view.
TEST_F(WebView2Fake, ARenderProcessThatExitedHasThePageLoadedAgain) {
  const struct {
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    std::optional<int> exit_code;
  } cases[] = {
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, kAccessViolation},
      {COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, std::nullopt},  // a runtime before 1.0.818.41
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
  view_->set_visible(false);           // minimized
  const RECT bounds{0, 0, 520, 1600};  // as the window last said, not the parent's own
  view_->set_bounds(bounds);
  const fake::ViewRecord first = view_record();
  const std::wstring data_folder = record().user_data_folder;
  const std::size_t scripts = first.scripts.size();
  const Outcome out = fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1);
  EXPECT_EQ(out.quit, std::nullopt);
  EXPECT_EQ(out.console, "");
  EXPECT_EQ(view_record(0).closes, 1);  // the dead controller
  // Made again from the queue, not inside the dead web view's event.
  EXPECT_EQ(record().nested, std::vector<std::string>{});
  EXPECT_EQ(record().environments, 2);
  ASSERT_EQ(record().views.size(), 2u);
  const auto& r = view_record();
  EXPECT_EQ(r.environment, 2);
  EXPECT_EQ(r.reloads, 0);
  EXPECT_EQ(r.parent, parent_);
  EXPECT_EQ(record().user_data_folder, data_folder);
  EXPECT_TRUE(EqualRect(&r.bounds, &bounds));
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

// The line names the last failure's kind and exit code; the kinds count together, a
// hang once it has lasted.
TEST_F(WebView2Fake, TheLastLineNamesTheFailure) {
  using std::chrono::seconds;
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
    TestClock clock;
    view_ = timed_view(parent_, clock);
    fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1);
    fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1);
    Outcome out;
    for (int at = 0; at <= 45 && !out.quit; at += 15) {
      clock.at(seconds(at));
      out = fail(c.kind, c.exit_code);
    }
    EXPECT_EQ(out.quit, 101);
    EXPECT_EQ(out.console, std::string("the web view failed 3 times within a minute; the last time ") + c.named + "\n");
    view_->close();
  }
}

// A recovery that fails leaves no window without its page: the steps of a remake are
// tried again a few times, then one line, and the loop ends.
TEST_F(WebView2Fake, ARecoveryThatFailsEndsTheProcess) {
  const struct {
    const char* what;
    COREWEBVIEW2_PROCESS_FAILED_KIND kind;
    std::function<void()> fail_next;
    const char* line;
    int environments;  // made by then, the first included
  } cases[] = {
      {"the page cannot be loaded again", COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED,
       [] { runtime().fail_reload(E_FAIL); },
       R"(^the web view cannot recover after its render process exited \(exit code 1\): )"
       R"(cannot load the page again: .+ \(HRESULT 0x80004005\)\n$)",
       1},
      {"no environment", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
       [] { runtime().fail_environment(S_OK, E_ACCESSDENIED); },
       R"(^the web view cannot recover after its browser process exited \(exit code 1\): )"
       R"(cannot create the WebView2 environment: .+ \(HRESULT 0x80070005\)\n$)",
       1},
      // Once more from the same environment, then from a new one.
      {"no controller", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
       [] { runtime().fail_controller(E_FAIL); },
       R"(^the web view cannot recover after its browser process exited \(exit code 1\): )"
       R"(cannot create the WebView2 controller: .+ \(HRESULT 0x80004005\)\n$)",
       3},
      {"no controller for the environment", COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED,
       [] { runtime().fail_controller(HRESULT_FROM_WIN32(ERROR_INVALID_STATE)); },
       R"(^the web view cannot recover after its browser process exited \(exit code 1\): )"
       R"(cannot create the WebView2 controller: .+ \(HRESULT 0x8007139F\)\n$)",
       4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runtime().reset();
    create(main_window(), {.retry_pause = std::chrono::milliseconds(10)});
    c.fail_next();
    testing::internal::CaptureStderr();
    runtime().process_failed(c.kind, 1);
    const std::optional<int> quit = settle_until([] { return false; });
    const std::string console = testing::internal::GetCapturedStderr();
    EXPECT_EQ(quit, 101);
    EXPECT_TRUE(std::regex_match(console, std::regex(c.line))) << console;
    EXPECT_EQ(record().environments, c.environments);
    view_->close();
    // Every controller made was closed, once.
    for (const auto& v : record().views) EXPECT_EQ(v->closes, 1);
  }
}

// Closed while a step of its making is pending, at start-up or in a remake, the view is
// gone: completions that come after touch nothing of it (freed memory is overwritten in
// this program), every controller made is closed once, and nothing of the runtime is held
// any more. A start-up cut short is no failure.
TEST_F(WebView2Fake, ClosingAtEachStepOfItsMakingLeavesNothingBehind) {
  const std::size_t scripts = shell().page_scripts().size();
  // Completions run before the window closes: the environment's, the controller's, then
  // the scripts' one by one; with the last, the page loads.
  const std::vector<std::size_t> steps{0, 1, 2, 3, 2 + scripts - 1, 2 + scripts};
  for (const bool remake : {false, true}) {
    for (const std::size_t step : steps) {
      SCOPED_TRACE(testing::Message() << (remake ? "remake" : "start-up") << ", completions run: " << step);
      runtime().reset();
      auto window = Win32Window::create(main_window(), nullptr, [](Win32Window&) {});
      ASSERT_TRUE(window.ok()) << window.error();
      Win32Window& w = *window.value();
      auto heard = std::make_shared<int>(0);
      if (!remake) runtime().hold_completions(true);
      auto made = WebView2View::create(w.hwnd(), shell(), main_window(), [heard](const std::string&) { ++*heard; });
      ASSERT_TRUE(made.ok()) << made.error();
      w.attach_view(std::move(made.value()));
      if (remake) {
        settle();
        ASSERT_EQ(view_record().navigations.size(), 1u);
        runtime().browser_exit_delay(-1);
        runtime().process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1);
        settle();
        runtime().hold_completions(true);
        runtime().raise_browser_exited();
        settle();
      }
      for (std::size_t i = 0; i < step; ++i) {
        runtime().run_held();
        settle();
      }
      const std::size_t views = record().views.size();
      w.destroy();
      while (runtime().held_completions() > 0) runtime().run_held();
      settle();
      EXPECT_EQ(*heard, 0);
      EXPECT_EQ(record().views.size(), views) << "a controller made after the window closed";
      for (const auto& v : record().views) EXPECT_EQ(v->closes, 1);
      // The page loads once the last script is in place.
      const std::size_t made_now = remake ? 1 : 0;
      ASSERT_EQ(record().views.size(), made_now + (step >= 2 ? 1 : 0));
      if (step >= 2) {
        EXPECT_EQ(view_record().navigations.size(), step >= 2 + scripts ? 1u : 0u);
      }
      EXPECT_EQ(record().live_controllers, 0);
      EXPECT_EQ(record().live_environments, 0);
      EXPECT_EQ(record().nested, std::vector<std::string>{});
    }
  }
}

// A failure while the view is being made again is part of that recovery: counted once,
// never a second remake beside it.
TEST_F(WebView2Fake, AFailureDuringARemakeIsPartOfIt) {
  create(main_window(), {.retry_pause = std::chrono::milliseconds(10)});
  runtime().hold_completions(true);
  EXPECT_EQ(fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1).quit, std::nullopt);
  // The new environment and controller are made, its scripts still on their way: its
  // browser process goes too, and its render process.
  runtime().run_held();
  runtime().run_held();
  settle();
  ASSERT_EQ(record().views.size(), 2u);
  EXPECT_EQ(fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1).quit, std::nullopt);
  EXPECT_EQ(fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1).quit, std::nullopt);
  runtime().hold_completions(false);
  while (runtime().held_completions() > 0) runtime().run_held(/*newest_first=*/true);
  settle_until([this] { return record().views.size() == 3 && view_record().navigations.size() == 1; });
  ASSERT_EQ(record().views.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(view_record(i).navigations.size(), i == 1 ? 0u : 1u) << i;
  EXPECT_EQ(view_record(1).closes, 1);
  EXPECT_EQ(view_record().closes, 0);
  EXPECT_EQ(view_record().reloads, 0);
  // Counted once: one failure more is the second within the minute, the next the third.
  EXPECT_EQ(fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1).quit, std::nullopt);
  EXPECT_EQ(fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1).quit, 101);
}

// The new environment waits for the old one's BrowserProcessExited, and goes on without
// it after the bound, saying nothing.
TEST_F(WebView2Fake, ARemakeWaitsForTheBrowserProcessToExitAWhile) {
  for (const bool comes : {true, false}) {
    SCOPED_TRACE(comes ? "the event comes" : "it never comes");
    runtime().reset();
    create(main_window(), {.exit_wait = comes ? std::chrono::minutes(10) : std::chrono::milliseconds(50)});
    runtime().browser_exit_delay(-1);
    const Outcome out = fail(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1);
    EXPECT_EQ(out.quit, std::nullopt);
    EXPECT_EQ(view_record(0).closes, 1);
    if (comes) {
      EXPECT_EQ(record().environments, 1);
      EXPECT_EQ(record().live_environments, 1);  // kept to hear of its end
      runtime().raise_browser_exited();
    }
    testing::internal::CaptureStderr();
    const auto quit = settle_until([] { return view_record().environment == 2 && !view_record().navigations.empty(); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(quit, std::nullopt);
    EXPECT_EQ(record().environments, 2);
    EXPECT_EQ(record().live_environments, 1);  // the old one let go
    EXPECT_EQ(view_record().navigations.size(), 1u);
    view_->close();
  }
}

// A remake's step that fails is tried again after a pause: the controller once more from
// the same environment, then from a new one; one the environment cannot serve at once
// from a new one.
TEST_F(WebView2Fake, ARemakeThatFailsIsTriedAgain) {
  const struct {
    const char* what;
    std::function<void()> fail_next;
    int environments;
    int controller_requests;
  } cases[] = {
      {"a controller once", [] { runtime().fail_controller(E_FAIL, 1); }, 2, 3},
      {"a controller twice", [] { runtime().fail_controller(E_FAIL, 2); }, 3, 4},
      {"a controller in the wrong state", [] { runtime().fail_controller(HRESULT_FROM_WIN32(ERROR_INVALID_STATE), 1); },
       3, 3},
      {"an environment", [] { runtime().fail_environment(S_OK, E_FAIL, 1); }, 2, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    runtime().reset();
    create(main_window(), {.retry_pause = std::chrono::milliseconds(10)});
    c.fail_next();
    testing::internal::CaptureStderr();
    runtime().process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1);
    const auto quit = settle_until([this] { return record().views.size() == 2 && !view_record().navigations.empty(); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(quit, std::nullopt);
    EXPECT_EQ(record().environments, c.environments);
    EXPECT_EQ(record().controller_requests, c.controller_requests);
    ASSERT_EQ(record().views.size(), 2u);
    EXPECT_EQ(view_record().navigations.size(), 1u);
    view_->close();
  }
}

// The runtime repeats its report about every 15 s while the renderer does not answer,
// also when the system is only busy: the page is loaded again once the reports have kept
// coming for 45 s; one that answered meanwhile (no report for 30 s) is left alone, and a
// hang counts towards giving up only once it was loaded again.
TEST_F(WebView2Fake, AHangIsActedOnOnlyOnceItLasts) {
  using std::chrono::seconds;
  const struct {
    std::vector<int> at;       // seconds since the start, one report each
    std::vector<int> reloads;  // after each
  } cases[] = {
      {{0, 15, 30, 45, 60, 75, 90}, {0, 0, 0, 1, 1, 1, 1}},
      {{0, 14, 29, 44}, {0, 0, 0, 0}},
      {{0, 15, 50, 65, 80, 95}, {0, 0, 0, 0, 0, 1}},  // answered between 15 and 50
      {{0, 15, 30, 45, 60, 75, 90, 105, 120, 135}, {0, 0, 0, 1, 1, 1, 1, 2, 2, 2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.at));
    runtime().reset();
    TestClock clock;
    view_ = timed_view(parent_, clock);
    for (std::size_t i = 0; i < c.at.size(); ++i) {
      clock.at(seconds(c.at[i]));
      const Outcome out = fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, STILL_ACTIVE);
      EXPECT_EQ(out.quit, std::nullopt) << c.at[i];
      EXPECT_EQ(out.console, "") << c.at[i];
      EXPECT_EQ(view_record().reloads, c.reloads[i]) << c.at[i];
    }
    view_->close();
  }
  // Loaded again once, a hang counts with the exits.
  runtime().reset();
  TestClock clock;
  view_ = timed_view(parent_, clock);
  for (int at = 0; at <= 45; at += 15) {
    clock.at(seconds(at));
    fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE, STILL_ACTIVE);
  }
  EXPECT_EQ(fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1).quit, std::nullopt);
  EXPECT_EQ(fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1).quit, 101);
}

// The bridge numbers its calls from 1 in every document: a reply for a document that has
// been replaced goes nowhere, as the new one did not ask.
TEST_F(WebView2Fake, AReplyReachesOnlyTheDocumentThatAsked) {
  create();
  const std::wstring page = std::wstring(kOrigin) + L"/index.html";
  const std::wstring call =
      widen(key_of(view_record().scripts.at(0))) + LR"( 1 {"cmd":"plugin:app|version","args":{}})";
  runtime().message(page, &call);
  runtime().new_document();  // loaded again before the reply was posted
  settle();
  EXPECT_EQ(view_record().posted, std::vector<std::wstring>{});
  runtime().message(page, &call);
  settle();
  EXPECT_EQ(view_record().posted.size(), 1u);
}

// Failures queued after the one that ended it add nothing: one line, one end.
TEST_F(WebView2Fake, AfterGivingUpNothingCounts) {
  create();
  fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1);
  fail(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1);
  testing::internal::CaptureStderr();
  runtime().process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1);
  runtime().process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED, 1);
  runtime().process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED, 1);
  const auto quit = settle_until_quit();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "the web view failed 3 times within a minute; the last time its render process exited (exit code 1)\n");
  EXPECT_EQ(quit, 101);
  EXPECT_EQ(record().environments, 1);
}

// What the window says before the controller exists is applied to it once it does.
TEST_F(WebView2Fake, WhatTheWindowSaidBeforeTheViewExistsIsApplied) {
  runtime().hold_completions(true);
  Made made = make_view(parent_);
  ASSERT_FALSE(made.error);
  view_ = std::move(made.view);
  const RECT bounds{0, 0, 333, 777};
  view_->set_bounds(bounds);
  view_->dpi_changed(144);
  view_->set_visible(false);
  view_->focus();
  while (runtime().held_completions() > 0) {
    runtime().run_held();
    settle();
  }
  ASSERT_EQ(record().views.size(), 1u);
  const auto& v = view_record();
  EXPECT_TRUE(EqualRect(&v.bounds, &bounds));
  EXPECT_EQ(v.rasterization_scale, 1.5);
  EXPECT_EQ(v.visible, false);
  EXPECT_EQ(v.focus_moves, 1);
  EXPECT_EQ(v.navigations.size(), 1u);
}

TEST_F(WebView2Fake, FillsTheClientAreaOfTheShellsWindowAfterSetSize) {
  auto window = Win32Window::create(main_window(), nullptr, [](Win32Window&) {});
  ASSERT_TRUE(window.ok()) << window.error();
  Win32Window& w = *window.value();
  Made made = make_view(w.hwnd());
  ASSERT_FALSE(made.error) << *made.error;
  w.attach_view(std::move(made.view));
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

// A web view whose bounds cannot be taken, as far as the window can tell.
class ThrowingView final : public WebView {
 public:
  void set_bounds(const RECT&) override {
    if (armed) throw std::runtime_error("the test's bounds");
  }
  void dpi_changed(UINT) override {}
  void focus() override {}
  void parent_moved() override {}
  void set_visible(bool) override {}
  void close() override {}
  bool armed = false;
};

// What a handler throws never unwinds into the runtime's or the system's frames: the
// process ends with one line naming where, and the status of every fatal failure.
TEST_F(WebView2Fake, AnExceptionThatEscapesAHandlerEndsTheProcessWithOneLine) {
  const struct {
    const char* what;
    std::function<void()> run;
    const char* line;
  } cases[] = {
      {"the runtime's resource request",
       [this] {
         create();
         g_throw_streams = true;
         runtime().request(std::wstring(kOrigin) + L"/index.html");
       },
       "^an exception escaped a WebView2 event or completion handler: the test's stream\n$"},
      {"the window's message",
       [] {
         auto window = Win32Window::create(main_window(), nullptr, [](Win32Window&) {});
         auto view = std::make_unique<ThrowingView>();
         ThrowingView& v = *view;
         window.value()->attach_view(std::move(view));
         v.armed = true;
         static_cast<void>(window.value()->set_size(PhysicalSize{400, 900}));
       },
       "^an exception escaped the window procedure: the test's bounds\n$"},
  };
  for (const auto& c : cases) EXPECT_EXIT(c.run(), testing::ExitedWithCode(101), c.line) << c.what;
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
    Made made = make_view(parent_);
    ASSERT_TRUE(made.error) << c.what;
    EXPECT_TRUE(std::regex_match(*made.error, std::regex(c.pattern))) << c.what << ": " << *made.error;
    EXPECT_LE(made.failures_heard, 1) << c.what;
    EXPECT_TRUE(view_record().navigations.empty()) << c.what;
  }
}

// The installed runtime is asked for before the environment is made: none, or one older
// than the backend needs, is named with the version needed; any newer one starts, one
// older than the SDK the build uses included. Where the environment names the folder the
// loader takes the runtime from, the text says that is where it looked.
TEST_F(WebView2Fake, TheInstalledRuntimeIsAtLeastTheOldestTheBackendWorksWith) {
  const std::string needed = R"(^the Microsoft Edge WebView2 Runtime 100\.0\.1185\.39 or newer is needed, )";
  const std::string no_file = R"(: .+ \(HRESULT 0x80070002\)$)";
  const std::string in_folder = R"(in C:\\runtimes\\edge 99 \(WEBVIEW2_BROWSER_EXECUTABLE_FOLDER\))";
  const struct {
    const wchar_t* installed;
    const wchar_t* folder;  // WEBVIEW2_BROWSER_EXECUTABLE_FOLDER
    std::string refused;    // what the text says was found; empty: it starts
  } cases[] = {
      {nullptr, nullptr, "but none is installed" + no_file},
      {L"", nullptr, "but none is installed" + no_file},  // an empty version from the loader
      {L"99.0.1150.38", nullptr, R"(but 99\.0\.1150\.38 is installed$)"},
      {L"100.0.1185.38", nullptr, R"(but 100\.0\.1185\.38 is installed$)"},
      {nullptr, L"C:\\runtimes\\edge 99", "but none is " + in_folder + no_file},
      {L"99.0.1150.38", L"C:\\runtimes\\edge 99", R"(but 99\.0\.1150\.38 is )" + in_folder + "$"},
      {L"100.0.1185.39", nullptr, ""},
      {L"109.0.1518.78", L"C:\\runtimes\\edge 109", ""},
      {L"131.0.2903.40", nullptr, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed ? narrow(c.installed) : "none");
    runtime().reset();
    runtime().install_runtime(c.installed);
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", c.folder);
    Made made = make_view(parent_);
    SetEnvironmentVariableW(L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER", nullptr);
    if (!c.refused.empty()) {
      ASSERT_TRUE(made.error);
      EXPECT_TRUE(std::regex_match(*made.error, std::regex(needed + c.refused))) << *made.error;
      EXPECT_FALSE(record().environment_created);
      continue;
    }
    ASSERT_FALSE(made.error) << *made.error;
    EXPECT_EQ(view_record().navigations.size(), 1u);
    made.view->close();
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
  Made made = make_view(parent);
  ASSERT_TRUE(made.error);
  EXPECT_TRUE(
      std::regex_match(*made.error, std::regex(R"(^cannot load .+\\WebView2Loader\.dll: .+ \(HRESULT 0x8007007E\)$)")))
      << *made.error;
  DestroyWindow(parent);
}

// Beside a file of the loader's name that is no DLL: the system's text for it names the
// file, with no placeholder left in it.
TEST(WebView2BadLoader, TheSystemsTextNamesTheLoader) {
  HWND parent = make_parent();
  Made made = make_view(parent);
  ASSERT_TRUE(made.error);
  EXPECT_TRUE(std::regex_match(
      *made.error, std::regex(R"(^cannot load (.+\\WebView2Loader\.dll): [^%]*\1[^%]* \(HRESULT 0x800700C1\)$)")))
      << *made.error;
  DestroyWindow(parent);
}

// Beside Microsoft's loader, where no runtime is installed (Wine has none). The test's
// time limit keeps a loader that waits for one from passing.
TEST(WebView2RealLoader, NoRuntimeIsReportedAtOnce) {
  HWND parent = make_parent();
  const auto start = std::chrono::steady_clock::now();
  Made made = make_view(parent);
  const auto took = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(made.error);
  EXPECT_TRUE(std::regex_match(*made.error, std::regex(R"(^the Microsoft Edge WebView2 Runtime 100\.0\.1185\.39 )"
                                                       R"(or newer is needed, but none is installed: )"
                                                       R"(.+ \(HRESULT 0x80070002\)$)")))
      << *made.error;
  std::printf("real loader: %s (%lld ms)\n", made.error->c_str(),
              static_cast<long long>(std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
  DestroyWindow(parent);
}

}  // namespace

// In place of the library's own (memory_stream.cpp).
Com<IStream> memory_stream(std::span<const std::uint8_t> bytes) {
  if (g_fail_streams) return nullptr;
  if (g_throw_streams) throw std::runtime_error("the test's stream");
  return Com<IStream>::adopt(SHCreateMemStream(bytes.data(), static_cast<UINT>(bytes.size())));
}

}  // namespace veltrane::shell::win32

// Freed memory is overwritten before it goes back, so that whatever reads it after the
// view is gone reads garbage, not what was there.
void* operator new(std::size_t size) {
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
#pragma GCC diagnostic push
// It is malloc's: operator new above.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept {
  if (!p) return;
  std::memset(p, 0xDD, _msize(p));
  std::free(p);
}
#pragma GCC diagnostic pop
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
