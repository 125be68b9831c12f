// The test double of the WebView2 runtime (fake_webview2.hpp), exporting what the backend
// takes from WebView2Loader.dll. Completions arrive through the calling thread's message
// queue, as the runtime's do; every method the backend does not call fails (E_NOTIMPL).
#include "windows/tests/fake_webview2.hpp"

#include <windows.h>

#include <cwchar>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "webview2_fail_stubs.hpp"

namespace veltrane::shell::win32::fake {
namespace {

Record g_record;
HRESULT g_environment_call = S_OK;
HRESULT g_environment_completion = S_OK;
HRESULT g_controller_completion = S_OK;
bool g_fail_request_uri = false;
// The runtime of the SDK the build uses: the loader's target when no options name one.
constexpr wchar_t kSdkRuntime[] = L"131.0.2903.40";
std::optional<std::wstring> g_installed = kSdkRuntime;
int g_failing_responses = 0;

LPWSTR copy_text(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) wcscpy(out, text.c_str());
  return out;
}

// Later work on the calling thread, through a message-only window.
constexpr UINT kRun = WM_APP + 1;
std::deque<std::function<void()>> g_queue;

LRESULT CALLBACK queue_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg != kRun) return DefWindowProcW(hwnd, msg, wp, lp);
  if (!g_queue.empty()) {
    auto work = std::move(g_queue.front());
    g_queue.pop_front();
    work();
  }
  return 0;
}

void later(std::function<void()> work) {
  static HWND queue = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = queue_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"veltrane-fake-webview2";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }();
  g_queue.push_back(std::move(work));
  PostMessageW(queue, kRun, 0, 0);
}

// A version's numbers ("100.0.1185.39 beta": 100, 0, 1185, 39), or none when it has not four.
std::optional<std::vector<unsigned long>> version_numbers(const wchar_t* text) {
  std::vector<unsigned long> numbers;
  const wchar_t* p = text;
  while (numbers.size() < 4) {
    wchar_t* end = nullptr;
    numbers.push_back(std::wcstoul(p, &end, 10));
    if (end == p) return std::nullopt;
    p = end;
    if (numbers.size() < 4 && *p++ != L'.') return std::nullopt;
  }
  if (*p != L'\0' && *p != L' ') return std::nullopt;
  return numbers;
}

bool older(const std::wstring& version, const std::wstring& than) {
  return version_numbers(version.c_str()) < version_numbers(than.c_str());
}

bool glob(const wchar_t* pattern, const wchar_t* text) {
  if (*pattern == L'\0') return *text == L'\0';
  if (*pattern == L'*') return glob(pattern + 1, text) || (*text && glob(pattern, text + 1));
  if (*text && (*pattern == L'?' || *pattern == *text)) return glob(pattern + 1, text + 1);
  return false;
}

// An object of the newest interface I answers for each of `Is`, its bases, as the
// runtime's objects do.
template <class I, class... Is>
bool find_as(I* self, REFIID riid, void** out) {
  if (!(IsEqualIID(riid, iid_of<Is>()) || ...)) return false;
  *out = self;
  return true;
}

class FakeSettings final : public ComObject<Fail_ICoreWebView2Settings5> {
 public:
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return keep(g_record.zoom_control, v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return keep(g_record.dev_tools, v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return keep(g_record.web_messages, v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return keep(g_record.context_menus, v);
  }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL v) override { return keep(g_record.pinch_zoom, v); }

 protected:
  bool find(REFIID riid, void** out) override {
    return find_as<ICoreWebView2Settings5, ICoreWebView2Settings, ICoreWebView2Settings2, ICoreWebView2Settings3,
                   ICoreWebView2Settings4, ICoreWebView2Settings5>(this, riid, out);
  }

 private:
  static HRESULT keep(std::optional<bool>& field, BOOL v) {
    field = v != FALSE;
    return S_OK;
  }
};

class FakeRequest final : public ComObject<Fail_ICoreWebView2WebResourceRequest> {
 public:
  explicit FakeRequest(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = nullptr;
    if (g_fail_request_uri) return E_OUTOFMEMORY;
    *uri = copy_text(uri_);
    return S_OK;
  }

 private:
  std::wstring uri_;
};

class FakeResponse final : public ComObject<Fail_ICoreWebView2WebResourceResponse> {
 public:
  Response response;
};

class FakeResourceArgs final : public ComObject<Fail_ICoreWebView2WebResourceRequestedEventArgs> {
 public:
  explicit FakeResourceArgs(std::wstring uri) : request_(Com<FakeRequest>::adopt(new FakeRequest(std::move(uri)))) {}
  HRESULT STDMETHODCALLTYPE get_Request(ICoreWebView2WebResourceRequest** request) override {
    request_->AddRef();
    *request = request_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Response(ICoreWebView2WebResourceResponse* response) override {
    response_ = Com<FakeResponse>::share(static_cast<FakeResponse*>(response));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ResourceContext(COREWEBVIEW2_WEB_RESOURCE_CONTEXT* context) override {
    *context = COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT;
    return S_OK;
  }
  FakeResponse* response() const { return response_.get(); }

 private:
  Com<FakeRequest> request_;
  Com<FakeResponse> response_;
};

class FakeMessageArgs final : public ComObject<Fail_ICoreWebView2WebMessageReceivedEventArgs> {
 public:
  FakeMessageArgs(std::wstring source, const std::wstring* text)
      : source_(std::move(source)), text_(text ? std::optional<std::wstring>(*text) : std::nullopt) {}
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* source) override {
    *source = copy_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE TryGetWebMessageAsString(LPWSTR* text) override {
    *text = nullptr;
    if (!text_) return E_INVALIDARG;
    *text = copy_text(*text_);
    return S_OK;
  }

 private:
  std::wstring source_;
  std::optional<std::wstring> text_;
};

class FakeNavigationArgs final : public ComObject<Fail_ICoreWebView2NavigationStartingEventArgs> {
 public:
  explicit FakeNavigationArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = copy_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  BOOL cancel_ = FALSE;

 private:
  std::wstring uri_;
};

class FakeNewWindowArgs final : public ComObject<Fail_ICoreWebView2NewWindowRequestedEventArgs> {
 public:
  explicit FakeNewWindowArgs(std::wstring uri) : uri_(std::move(uri)) {}
  HRESULT STDMETHODCALLTYPE get_Uri(LPWSTR* uri) override {
    *uri = copy_text(uri_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Handled(BOOL handled) override {
    handled_ = handled;
    return S_OK;
  }
  BOOL handled_ = FALSE;

 private:
  std::wstring uri_;
};

class FakeSourceChangedArgs final : public ComObject<Fail_ICoreWebView2SourceChangedEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsNewDocument(BOOL* is_new) override {
    *is_new = TRUE;
    return S_OK;
  }
};

class FakeDownloadArgs final : public ComObject<Fail_ICoreWebView2DownloadStartingEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE put_Cancel(BOOL cancel) override {
    cancel_ = cancel;
    return S_OK;
  }
  BOOL cancel_ = FALSE;
};

// Tells the exit code only where the runtime would (ICoreWebView2ProcessFailedEventArgs2).
class FakeProcessFailedArgs final : public ComObject<Fail_ICoreWebView2ProcessFailedEventArgs2> {
 public:
  FakeProcessFailedArgs(COREWEBVIEW2_PROCESS_FAILED_KIND kind, std::optional<int> exit_code)
      : kind_(kind), exit_code_(exit_code) {}
  HRESULT STDMETHODCALLTYPE get_ProcessFailedKind(COREWEBVIEW2_PROCESS_FAILED_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_ExitCode(int* code) override {
    *code = exit_code_.value_or(0);
    return S_OK;
  }

 protected:
  bool find(REFIID riid, void** out) override {
    if (exit_code_)
      return find_as<ICoreWebView2ProcessFailedEventArgs2, ICoreWebView2ProcessFailedEventArgs,
                     ICoreWebView2ProcessFailedEventArgs2>(this, riid, out);
    return find_as<ICoreWebView2ProcessFailedEventArgs2, ICoreWebView2ProcessFailedEventArgs>(this, riid, out);
  }

 private:
  COREWEBVIEW2_PROCESS_FAILED_KIND kind_;
  std::optional<int> exit_code_;
};

template <class I>
HRESULT keep_handler(Com<I>& slot, I* handler, EventRegistrationToken* token) {
  if (!handler || !token) return E_POINTER;
  slot = Com<I>::share(handler);
  token->value = 1;
  return S_OK;
}

class FakeWebView final : public ComObject<Fail_ICoreWebView2_4> {
 public:
  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    g_record.filters.push_back({uri, context});
    g_record.steps.push_back("filter");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* token) override {
    return keep_handler(resource_, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return keep_handler(message_, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return keep_handler(navigation_, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return keep_handler(new_window_, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h,
                                              EventRegistrationToken* token) override {
    return keep_handler(source_changed_, h, token);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = copy_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* token) override {
    return keep_handler(download_, h, token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    g_record.scripts.emplace_back(script);
    auto handler = Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(done);
    later([handler] {
      g_record.steps.push_back("script-added");
      handler->Invoke(S_OK, L"script");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    g_record.navigations.emplace_back(uri);
    g_record.steps.push_back("navigate");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    g_record.posted.emplace_back(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override {
    return keep_handler(process_failed_, h, token);
  }
  // A web view whose browser process is gone stays closed.
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (browser_gone_) return HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
    if (FAILED(reload_result_)) return std::exchange(reload_result_, S_OK);
    ++g_record.reloads;
    g_record.steps.push_back("reload");
    return S_OK;
  }
  Com<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  bool browser_gone_ = false;
  HRESULT reload_result_ = S_OK;

  // Close() releases the handlers, as the runtime's does.
  void drop_handlers() {
    resource_.reset();
    message_.reset();
    navigation_.reset();
    new_window_.reset();
    download_.reset();
    process_failed_.reset();
    source_changed_.reset();
  }

  Com<ICoreWebView2WebResourceRequestedEventHandler> resource_;
  Com<ICoreWebView2WebMessageReceivedEventHandler> message_;
  Com<ICoreWebView2NavigationStartingEventHandler> navigation_;
  Com<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Com<ICoreWebView2DownloadStartingEventHandler> download_;
  Com<ICoreWebView2SourceChangedEventHandler> source_changed_;
  // The top document's address; the initial empty document's until one commits.
  std::wstring source_ = L"about:blank";

 protected:
  bool find(REFIID riid, void** out) override {
    return find_as<ICoreWebView2_4, ICoreWebView2, ICoreWebView2_2, ICoreWebView2_3, ICoreWebView2_4>(this, riid, out);
  }

 private:
  Com<FakeSettings> settings_ = Com<FakeSettings>::adopt(new FakeSettings);
};

class FakeController final : public ComObject<Fail_ICoreWebView2Controller4> {
 public:
  // Visible, as the runtime's controller is when made.
  explicit FakeController(Com<FakeWebView> view) : view_(std::move(view)) {
    ++g_record.controllers;
    g_record.visible.reset();
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    view_->AddRef();
    *view = view_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override {
    g_record.bounds = bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    *bounds = g_record.bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    g_record.visible = visible != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    ++g_record.focus_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    ++g_record.parent_moves;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Close() override {
    g_record.closed = true;
    view_->drop_handlers();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    g_record.background = color;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
    g_record.external_drop = allow != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL detect) override {
    g_record.detect_scale = detect != FALSE;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override {
    g_record.rasterization_scale = scale;
    return S_OK;
  }

 protected:
  bool find(REFIID riid, void** out) override {
    return find_as<ICoreWebView2Controller4, ICoreWebView2Controller, ICoreWebView2Controller2,
                   ICoreWebView2Controller3, ICoreWebView2Controller4>(this, riid, out);
  }

 private:
  Com<FakeWebView> view_;
};

Com<FakeWebView> g_view;

class FakeEnvironment final : public ComObject<Fail_ICoreWebView2Environment> {
 public:
  FakeEnvironment() { ++g_record.environments; }
  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    g_record.parent = parent;
    auto handler = Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(done);
    later([handler] {
      if (FAILED(g_controller_completion)) {
        handler->Invoke(g_controller_completion, nullptr);
        return;
      }
      g_view = Com<FakeWebView>::adopt(new FakeWebView);
      auto controller = Com<FakeController>::adopt(new FakeController(g_view));
      handler->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    *out = nullptr;
    if (g_failing_responses > 0) {
      --g_failing_responses;
      return E_OUTOFMEMORY;
    }
    auto* response = new FakeResponse;
    response->response.status = status;
    response->response.reason = reason ? reason : L"";
    response->response.headers = headers ? headers : L"";
    if (content) {
      LARGE_INTEGER start{};
      content->Seek(start, STREAM_SEEK_SET, nullptr);
      unsigned char chunk[4096];
      ULONG got = 0;
      while (SUCCEEDED(content->Read(chunk, sizeof chunk, &got)) && got > 0)
        response->response.body.insert(response->response.body.end(), chunk, chunk + got);
    }
    *out = response;
    return S_OK;
  }
};

class FakeRuntime final : public Runtime {
 public:
  void reset() override {
    g_view.reset();
    g_record = Record{};
    g_environment_call = g_environment_completion = g_controller_completion = S_OK;
    g_fail_request_uri = false;
    g_failing_responses = 0;
    g_installed = kSdkRuntime;
  }
  void fail_environment(HRESULT call, HRESULT completion) override {
    g_environment_call = call;
    g_environment_completion = completion;
  }
  void fail_controller(HRESULT completion) override { g_controller_completion = completion; }
  void fail_request_uri(bool fail) override { g_fail_request_uri = fail; }
  void install_runtime(const wchar_t* version) override {
    g_installed = version ? std::optional<std::wstring>(version) : std::nullopt;
  }
  void fail_responses(int count) override { g_failing_responses = count; }
  const Record& record() const override { return g_record; }

  std::optional<Response> request(const std::wstring& uri, bool unfiltered) override {
    if (!g_view || !g_view->resource_) return std::nullopt;
    bool matched = unfiltered;
    for (const Filter& f : g_record.filters) matched = matched || glob(f.uri.c_str(), uri.c_str());
    if (!matched) return std::nullopt;
    auto args = Com<FakeResourceArgs>::adopt(new FakeResourceArgs(uri));
    g_view->resource_->Invoke(g_view.get(), args.get());
    if (!args->response()) return std::nullopt;
    return args->response()->response;
  }
  void message(const std::wstring& source, const std::wstring* text) override {
    if (!g_view || !g_view->message_) return;
    auto args = Com<FakeMessageArgs>::adopt(new FakeMessageArgs(source, text));
    g_view->message_->Invoke(g_view.get(), args.get());
  }
  bool navigation_starting(const std::wstring& uri) override {
    if (!g_view || !g_view->navigation_) return false;
    auto args = Com<FakeNavigationArgs>::adopt(new FakeNavigationArgs(uri));
    g_view->navigation_->Invoke(g_view.get(), args.get());
    return args->cancel_ != FALSE;
  }
  bool download_starting() override {
    if (!g_view || !g_view->download_) return false;
    auto args = Com<FakeDownloadArgs>::adopt(new FakeDownloadArgs);
    g_view->download_->Invoke(g_view.get(), args.get());
    return args->cancel_ != FALSE;
  }
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, std::optional<int> exit_code) override {
    if (!g_view || !g_view->process_failed_) return;
    // Raised on the web view that failed, even where the handler makes another.
    const Com<FakeWebView> view = g_view;
    if (kind == COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) view->browser_gone_ = true;
    const auto handler = view->process_failed_;
    auto args = Com<FakeProcessFailedArgs>::adopt(new FakeProcessFailedArgs(kind, exit_code));
    handler->Invoke(view.get(), args.get());
  }
  void fail_reload(HRESULT result) override {
    if (g_view) g_view->reload_result_ = result;
  }
  bool top_document_goes_to(const std::wstring& uri) override {
    const bool cancelled = navigation_starting(uri);
    if (cancelled && uri.rfind(L"about:", 0) != 0) return false;
    if (!g_view) return false;
    const Com<FakeWebView> view = g_view;
    view->source_ = uri;
    if (view->source_changed_) {
      auto args = Com<FakeSourceChangedArgs>::adopt(new FakeSourceChangedArgs);
      const auto handler = view->source_changed_;
      handler->Invoke(view.get(), args.get());
    }
    return true;
  }
  bool new_window(const std::wstring& uri) override {
    if (!g_view || !g_view->new_window_) return false;
    auto args = Com<FakeNewWindowArgs>::adopt(new FakeNewWindowArgs(uri));
    g_view->new_window_->Invoke(g_view.get(), args.get());
    return args->handled_ != FALSE;
  }
};

FakeRuntime g_runtime;

}  // namespace
}  // namespace veltrane::shell::win32::fake

using namespace veltrane::shell::win32;

extern "C" __declspec(dllexport) fake::Runtime* fake_webview2() { return &fake::g_runtime; }

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    CreateCoreWebView2EnvironmentWithOptions(PCWSTR browser_folder, PCWSTR user_data_folder,
                                             ICoreWebView2EnvironmentOptions* options,
                                             ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler* done) {
  auto& r = fake::g_record;
  r.environment_created = true;
  r.browser_folder_given = browser_folder != nullptr;
  r.user_data_folder = user_data_folder ? user_data_folder : L"";
  r.target_version.reset();
  if (options) {
    LPWSTR target = nullptr;
    if (FAILED(options->get_TargetCompatibleBrowserVersion(&target))) return E_FAIL;
    r.target_version = target ? target : L"";
    CoTaskMemFree(target);
  }
  // As the loader: only a runtime at least as new as the target starts.
  if (!fake::g_installed || fake::older(*fake::g_installed, r.target_version.value_or(fake::kSdkRuntime)))
    return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (FAILED(fake::g_environment_call)) return fake::g_environment_call;
  auto handler = Com<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done);
  fake::later([handler] {
    if (FAILED(fake::g_environment_completion)) {
      handler->Invoke(fake::g_environment_completion, nullptr);
      return;
    }
    auto environment = Com<fake::FakeEnvironment>::adopt(new fake::FakeEnvironment);
    handler->Invoke(S_OK, environment.get());
  });
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE
    GetAvailableCoreWebView2BrowserVersionString(PCWSTR, LPWSTR* version) {
  *version = nullptr;
  if (!fake::g_installed) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  *version = fake::copy_text(*fake::g_installed);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT STDAPICALLTYPE CompareBrowserVersions(PCWSTR a, PCWSTR b, int* result) {
  const auto x = fake::version_numbers(a), y = fake::version_numbers(b);
  if (!x || !y || !result) return E_INVALIDARG;
  *result = *x < *y ? -1 : *y < *x ? 1 : 0;
  return S_OK;
}
