// The test double of the WebView2 runtime (fake_webview2.hpp), exporting what the backend
// takes from WebView2Loader.dll. Completions arrive through the calling thread's message
// queue, as the runtime's do; every method the backend does not call fails (E_NOTIMPL).
#include "windows/tests/fake_webview2.hpp"

#include <windows.h>

#include <algorithm>
#include <cwchar>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "webview2_fail_stubs.hpp"

namespace veltrane::shell::win32::fake {
namespace {

Record g_record;
// Objects made before the last reset belong to an earlier test: events never reach them.
int g_generation = 0;

// The next `count` creations fail: at the call, or at its completion.
struct Failing {
  HRESULT call = S_OK;
  HRESULT completion = S_OK;
  int count = 0;
  // Whether this creation fails, counting it.
  bool take() {
    if (count <= 0 || (SUCCEEDED(call) && SUCCEEDED(completion))) return false;
    --count;
    return true;
  }
};
Failing g_environment_failing;
Failing g_controller_failing;
bool g_fail_request_uri = false;
// The runtime of the SDK the build uses: the loader's target when no options name one.
constexpr wchar_t kSdkRuntime[] = L"131.0.2903.40";
std::optional<std::wstring> g_installed = kSdkRuntime;
int g_failing_responses = 0;
int g_browser_exit_delay = 0;
constexpr HRESULT kInvalidState = HRESULT_FROM_WIN32(ERROR_INVALID_STATE);

LPWSTR copy_text(const std::wstring& text) {
  auto* out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (out) wcscpy(out, text.c_str());
  return out;
}

// The runtime's event handlers being run: what the backend calls meanwhile is nested.
int g_in_event = 0;
template <class Handler, class Sender, class Args>
void raise(const Com<Handler>& handler, Sender* sender, Args* args) {
  if (!handler) return;
  ++g_in_event;
  handler->Invoke(sender, args);
  --g_in_event;
}
void note_nested(const char* call) {
  if (g_in_event > 0) g_record.nested.emplace_back(call);
}

// Later work on the calling thread, through a message-only window; timers through it too.
constexpr UINT kRun = WM_APP + 1;
std::deque<std::function<void()>> g_queue;
std::map<UINT_PTR, std::function<void()>> g_timers;
UINT_PTR g_next_timer = 1;
// Completions held back by the test.
bool g_hold = false;
std::deque<std::function<void()>> g_held;

LRESULT CALLBACK queue_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_TIMER) {
    KillTimer(hwnd, wp);
    auto found = g_timers.find(wp);
    if (found == g_timers.end()) return 0;
    auto work = std::move(found->second);
    g_timers.erase(found);
    work();
    return 0;
  }
  if (msg != kRun) return DefWindowProcW(hwnd, msg, wp, lp);
  if (!g_queue.empty()) {
    auto work = std::move(g_queue.front());
    g_queue.pop_front();
    work();
  }
  return 0;
}

HWND queue_window() {
  static HWND queue = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = queue_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"veltrane-fake-webview2";
    RegisterClassW(&wc);
    return CreateWindowExW(0, wc.lpszClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }();
  return queue;
}

void later(std::function<void()> work) {
  g_queue.push_back(std::move(work));
  PostMessageW(queue_window(), kRun, 0, 0);
}

void after(int milliseconds, std::function<void()> work) {
  if (milliseconds <= 0) return later(std::move(work));
  const UINT_PTR id = g_next_timer++;
  g_timers[id] = std::move(work);
  SetTimer(queue_window(), id, static_cast<UINT>(milliseconds), nullptr);
}

// A completion: later, or held until the test runs it.
void complete_later(std::function<void()> work) {
  if (g_hold) {
    g_held.push_back(std::move(work));
    return;
  }
  later(std::move(work));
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

// Whether an environment's browser process is gone, and a controller closed: then all
// their objects fail but Close.
struct EnvironmentLife {
  int serial = 0;
  bool browser_gone = false;
};
struct ViewLife {
  std::shared_ptr<EnvironmentLife> environment;
  bool closed = false;
  bool gone() const { return closed || environment->browser_gone; }
};

class FakeSettings final : public ComObject<Fail_ICoreWebView2Settings5> {
 public:
  FakeSettings(std::shared_ptr<ViewLife> life, std::shared_ptr<ViewRecord> record)
      : life_(std::move(life)), record_(std::move(record)) {}
  HRESULT STDMETHODCALLTYPE put_IsZoomControlEnabled(BOOL v) override { return keep(record_->zoom_control, v); }
  HRESULT STDMETHODCALLTYPE put_AreDevToolsEnabled(BOOL v) override { return keep(record_->dev_tools, v); }
  HRESULT STDMETHODCALLTYPE put_IsWebMessageEnabled(BOOL v) override { return keep(record_->web_messages, v); }
  HRESULT STDMETHODCALLTYPE put_AreDefaultContextMenusEnabled(BOOL v) override {
    return keep(record_->context_menus, v);
  }
  HRESULT STDMETHODCALLTYPE put_IsPinchZoomEnabled(BOOL v) override { return keep(record_->pinch_zoom, v); }

 protected:
  bool find(REFIID riid, void** out) override {
    return find_as<ICoreWebView2Settings5, ICoreWebView2Settings, ICoreWebView2Settings2, ICoreWebView2Settings3,
                   ICoreWebView2Settings4, ICoreWebView2Settings5>(this, riid, out);
  }

 private:
  HRESULT keep(std::optional<bool>& field, BOOL v) {
    if (life_->gone()) return kInvalidState;
    field = v != FALSE;
    return S_OK;
  }
  std::shared_ptr<ViewLife> life_;
  std::shared_ptr<ViewRecord> record_;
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

class FakeContentLoadingArgs final : public ComObject<Fail_ICoreWebView2ContentLoadingEventArgs> {
 public:
  HRESULT STDMETHODCALLTYPE get_IsErrorPage(BOOL* value) override {
    *value = FALSE;
    return S_OK;
  }
};

class FakeBrowserExitedArgs final : public ComObject<Fail_ICoreWebView2BrowserProcessExitedEventArgs> {
 public:
  explicit FakeBrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind) : kind_(kind) {}
  HRESULT STDMETHODCALLTYPE get_BrowserProcessExitKind(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND* kind) override {
    *kind = kind_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_BrowserProcessId(UINT32* id) override {
    *id = 4242;
    return S_OK;
  }

 private:
  COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND kind_;
};

template <class I>
HRESULT keep_handler(const ViewLife& life, Com<I>& slot, I* handler, EventRegistrationToken* token) {
  if (life.gone()) return kInvalidState;
  if (!handler || !token) return E_POINTER;
  slot = Com<I>::share(handler);
  token->value = 1;
  return S_OK;
}

class FakeWebView;
// The live web views, oldest first: events reach the newest of the current test.
std::vector<FakeWebView*> g_views;

class FakeWebView final : public ComObject<Fail_ICoreWebView2_4> {
 public:
  FakeWebView(std::shared_ptr<ViewLife> life, std::shared_ptr<ViewRecord> record)
      : life_(std::move(life)),
        record_(std::move(record)),
        settings_(Com<FakeSettings>::adopt(new FakeSettings(life_, record_))) {
    g_views.push_back(this);
  }
  ~FakeWebView() override { std::erase(g_views, this); }

  HRESULT STDMETHODCALLTYPE get_Settings(ICoreWebView2Settings** settings) override {
    *settings = nullptr;
    if (life_->gone()) return kInvalidState;
    settings_->AddRef();
    *settings = settings_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE AddWebResourceRequestedFilter(LPCWSTR uri,
                                                          COREWEBVIEW2_WEB_RESOURCE_CONTEXT context) override {
    if (life_->gone()) return kInvalidState;
    record_->filters.push_back({uri, context});
    record_->steps.push_back("filter");
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_WebResourceRequested(ICoreWebView2WebResourceRequestedEventHandler* h,
                                                     EventRegistrationToken* token) override {
    return keep_handler(*life_, resource_, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_WebMessageReceived(ICoreWebView2WebMessageReceivedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return keep_handler(*life_, message_, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_NavigationStarting(ICoreWebView2NavigationStartingEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return keep_handler(*life_, navigation_, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_ContentLoading(ICoreWebView2ContentLoadingEventHandler* h,
                                               EventRegistrationToken* token) override {
    return keep_handler(*life_, content_loading_, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_NewWindowRequested(ICoreWebView2NewWindowRequestedEventHandler* h,
                                                   EventRegistrationToken* token) override {
    return keep_handler(*life_, new_window_, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_SourceChanged(ICoreWebView2SourceChangedEventHandler* h,
                                              EventRegistrationToken* token) override {
    return keep_handler(*life_, source_changed_, h, token);
  }
  HRESULT STDMETHODCALLTYPE get_Source(LPWSTR* uri) override {
    *uri = nullptr;
    if (life_->gone()) return kInvalidState;
    *uri = copy_text(source_);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE add_DownloadStarting(ICoreWebView2DownloadStartingEventHandler* h,
                                                 EventRegistrationToken* token) override {
    return keep_handler(*life_, download_, h, token);
  }
  HRESULT STDMETHODCALLTYPE add_ProcessFailed(ICoreWebView2ProcessFailedEventHandler* h,
                                              EventRegistrationToken* token) override {
    return keep_handler(*life_, process_failed_, h, token);
  }
  HRESULT STDMETHODCALLTYPE AddScriptToExecuteOnDocumentCreated(
      LPCWSTR script, ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler* done) override {
    if (life_->gone()) return kInvalidState;
    record_->scripts.emplace_back(script);
    auto handler = Com<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>::share(done);
    complete_later([handler, life = life_, record = record_] {
      // A web view closed meanwhile still completes, with the error.
      if (life->gone()) {
        handler->Invoke(kInvalidState, nullptr);
        return;
      }
      record->steps.push_back("script-added");
      handler->Invoke(S_OK, L"script");
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Navigate(LPCWSTR uri) override {
    if (life_->gone()) return kInvalidState;
    record_->navigations.emplace_back(uri);
    record_->steps.push_back("navigate");
    begin_document_later();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE PostWebMessageAsString(LPCWSTR text) override {
    if (life_->gone()) return kInvalidState;
    record_->posted.emplace_back(text);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Reload() override {
    if (life_->gone()) return kInvalidState;
    if (FAILED(reload_result_)) return std::exchange(reload_result_, S_OK);
    ++record_->reloads;
    record_->steps.push_back("reload");
    begin_document_later();
    return S_OK;
  }

  // A new top document: its content begins to load after the call that asked for it.
  void begin_document_later() {
    later([self = Com<FakeWebView>::share(this)] { self->begin_document(); });
  }
  void begin_document() {
    if (life_->gone()) return;
    auto args = Com<FakeContentLoadingArgs>::adopt(new FakeContentLoadingArgs);
    raise(content_loading_, this, args.get());
  }

  // Close() releases the handlers, as the runtime's does.
  void drop_handlers() {
    resource_.reset();
    message_.reset();
    navigation_.reset();
    content_loading_.reset();
    new_window_.reset();
    download_.reset();
    process_failed_.reset();
    source_changed_.reset();
  }

  std::shared_ptr<ViewLife> life_;
  std::shared_ptr<ViewRecord> record_;
  int generation_ = g_generation;
  HRESULT reload_result_ = S_OK;
  Com<ICoreWebView2WebResourceRequestedEventHandler> resource_;
  Com<ICoreWebView2WebMessageReceivedEventHandler> message_;
  Com<ICoreWebView2NavigationStartingEventHandler> navigation_;
  Com<ICoreWebView2ContentLoadingEventHandler> content_loading_;
  Com<ICoreWebView2NewWindowRequestedEventHandler> new_window_;
  Com<ICoreWebView2DownloadStartingEventHandler> download_;
  Com<ICoreWebView2ProcessFailedEventHandler> process_failed_;
  Com<ICoreWebView2SourceChangedEventHandler> source_changed_;
  // The top document's address; the initial empty document's until one commits.
  std::wstring source_ = L"about:blank";

 protected:
  bool find(REFIID riid, void** out) override {
    return find_as<ICoreWebView2_4, ICoreWebView2, ICoreWebView2_2, ICoreWebView2_3, ICoreWebView2_4>(this, riid, out);
  }

 private:
  Com<FakeSettings> settings_;
};

// The newest web view of the current test that still has its handlers.
FakeWebView* newest_view() {
  for (auto it = g_views.rbegin(); it != g_views.rend(); ++it)
    if ((*it)->generation_ == g_generation && !(*it)->life_->gone()) return *it;
  return nullptr;
}

class FakeController final : public ComObject<Fail_ICoreWebView2Controller4> {
 public:
  // Visible, as the runtime's controller is when made.
  FakeController(Com<FakeWebView> view) : view_(std::move(view)), life_(view_->life_), record_(view_->record_) {
    ++g_record.live_controllers;
  }
  ~FakeController() override {
    if (generation_ == g_generation) --g_record.live_controllers;
  }
  HRESULT STDMETHODCALLTYPE get_CoreWebView2(ICoreWebView2** view) override {
    *view = nullptr;
    if (life_->gone()) return kInvalidState;
    view_->AddRef();
    *view = view_.get();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Bounds(RECT bounds) override { return keep(record_->bounds, bounds); }
  HRESULT STDMETHODCALLTYPE get_Bounds(RECT* bounds) override {
    if (life_->gone()) return kInvalidState;
    *bounds = record_->bounds;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_IsVisible(BOOL visible) override {
    return keep(record_->visible, std::optional<bool>(visible != FALSE));
  }
  HRESULT STDMETHODCALLTYPE MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON) override {
    return keep(record_->focus_moves, record_->focus_moves + 1);
  }
  HRESULT STDMETHODCALLTYPE NotifyParentWindowPositionChanged() override {
    return keep(record_->parent_moves, record_->parent_moves + 1);
  }
  // The one call a dead controller still answers.
  HRESULT STDMETHODCALLTYPE Close() override {
    note_nested("close");
    ++record_->closes;
    life_->closed = true;
    view_->drop_handlers();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_DefaultBackgroundColor(COREWEBVIEW2_COLOR color) override {
    if (color.A != 0 && color.A != 255) return E_INVALIDARG;
    return keep(record_->background, std::optional<COREWEBVIEW2_COLOR>(color));
  }
  HRESULT STDMETHODCALLTYPE put_AllowExternalDrop(BOOL allow) override {
    return keep(record_->external_drop, std::optional<bool>(allow != FALSE));
  }
  HRESULT STDMETHODCALLTYPE put_ShouldDetectMonitorScaleChanges(BOOL detect) override {
    return keep(record_->detect_scale, std::optional<bool>(detect != FALSE));
  }
  HRESULT STDMETHODCALLTYPE put_RasterizationScale(double scale) override {
    return keep(record_->rasterization_scale, std::optional<double>(scale));
  }

 protected:
  bool find(REFIID riid, void** out) override {
    return find_as<ICoreWebView2Controller4, ICoreWebView2Controller, ICoreWebView2Controller2,
                   ICoreWebView2Controller3, ICoreWebView2Controller4>(this, riid, out);
  }

 private:
  template <class T, class V>
  HRESULT keep(T& field, V value) {
    if (life_->gone()) return kInvalidState;
    field = value;
    return S_OK;
  }
  Com<FakeWebView> view_;
  std::shared_ptr<ViewLife> life_;
  std::shared_ptr<ViewRecord> record_;
  int generation_ = g_generation;
};

class FakeEnvironment;
std::vector<FakeEnvironment*> g_environments;

// A controller on its way, answered with E_ABORT when its parent is destroyed first: inside
// DestroyWindow, as the runtime answers.
struct PendingController {
  HWND parent;
  Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler> handler;
  bool done = false;
};
std::vector<std::shared_ptr<PendingController>> g_pending;

LRESULT CALLBACK watch_destroy(int code, WPARAM wp, LPARAM lp) {
  const auto* call = reinterpret_cast<const CWPSTRUCT*>(lp);
  if (code == HC_ACTION && call->message == WM_DESTROY) {
    const auto pending = g_pending;
    for (const auto& p : pending) {
      if (p->done || p->parent != call->hwnd) continue;
      p->done = true;
      std::erase(g_pending, p);
      p->handler->Invoke(E_ABORT, nullptr);
    }
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

class FakeEnvironment final : public ComObject<Fail_ICoreWebView2Environment5> {
 public:
  FakeEnvironment() {
    life_->serial = ++g_record.environments;
    ++g_record.live_environments;
    g_environments.push_back(this);
  }
  ~FakeEnvironment() override {
    std::erase(g_environments, this);
    if (generation_ == g_generation) --g_record.live_environments;
  }

  HRESULT STDMETHODCALLTYPE
  CreateCoreWebView2Controller(HWND parent, ICoreWebView2CreateCoreWebView2ControllerCompletedHandler* done) override {
    note_nested("controller");
    if (life_->browser_gone) return kInvalidState;
    ++g_record.controller_requests;
    static const HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, watch_destroy, nullptr, GetCurrentThreadId());
    (void)hook;
    auto pending = std::make_shared<PendingController>(
        PendingController{parent, Com<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>::share(done)});
    g_pending.push_back(pending);
    const bool fails = g_controller_failing.take();
    const HRESULT failure = g_controller_failing.completion;
    complete_later([pending, fails, failure, self = Com<FakeEnvironment>::share(this)] {
      if (pending->done) return;
      pending->done = true;
      std::erase(g_pending, pending);
      const auto& handler = pending->handler;
      if (!IsWindow(pending->parent)) return void(handler->Invoke(E_ABORT, nullptr));
      if (self->life_->browser_gone) return void(handler->Invoke(kInvalidState, nullptr));
      if (fails) return void(handler->Invoke(failure, nullptr));
      auto record = std::make_shared<ViewRecord>();
      record->environment = self->life_->serial;
      record->parent = pending->parent;
      g_record.views.push_back(record);
      auto life = std::make_shared<ViewLife>(ViewLife{self->life_});
      auto view = Com<FakeWebView>::adopt(new FakeWebView(life, record));
      auto controller = Com<FakeController>::adopt(new FakeController(view));
      handler->Invoke(S_OK, controller.get());
    });
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CreateWebResourceResponse(IStream* content, int status, LPCWSTR reason, LPCWSTR headers,
                                                      ICoreWebView2WebResourceResponse** out) override {
    *out = nullptr;
    if (life_->browser_gone) return kInvalidState;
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
  HRESULT STDMETHODCALLTYPE add_BrowserProcessExited(ICoreWebView2BrowserProcessExitedEventHandler* h,
                                                     EventRegistrationToken* token) override {
    if (life_->browser_gone) return kInvalidState;
    if (!h || !token) return E_POINTER;
    token->value = next_token_++;
    exited_[token->value] = Com<ICoreWebView2BrowserProcessExitedEventHandler>::share(h);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE remove_BrowserProcessExited(EventRegistrationToken token) override {
    exited_.erase(token.value);
    return S_OK;
  }

  // Every web view of the environment is closed for good; the event follows once the
  // browser's processes are gone, if anyone still holds the environment then.
  void browser_failed() {
    life_->browser_gone = true;
    if (g_browser_exit_delay < 0) return;
    after(g_browser_exit_delay, [serial = life_->serial, generation = generation_] {
      for (FakeEnvironment* e : g_environments)
        if (e->life_->serial == serial && e->generation_ == generation) return e->raise_exited();
    });
  }
  void raise_exited() {
    if (std::exchange(exited_raised_, true)) return;
    auto self = Com<FakeEnvironment>::share(this);
    auto args =
        Com<FakeBrowserExitedArgs>::adopt(new FakeBrowserExitedArgs(COREWEBVIEW2_BROWSER_PROCESS_EXIT_KIND_FAILED));
    const auto handlers = exited_;
    for (const auto& [token, handler] : handlers)
      raise(handler, static_cast<ICoreWebView2Environment*>(this), args.get());
  }

  std::shared_ptr<EnvironmentLife> life_ = std::make_shared<EnvironmentLife>();
  int generation_ = g_generation;

 protected:
  bool find(REFIID riid, void** out) override {
    return find_as<ICoreWebView2Environment5, ICoreWebView2Environment, ICoreWebView2Environment2,
                   ICoreWebView2Environment3, ICoreWebView2Environment4, ICoreWebView2Environment5>(this, riid, out);
  }

 private:
  std::map<std::int64_t, Com<ICoreWebView2BrowserProcessExitedEventHandler>> exited_;
  std::int64_t next_token_ = 1;
  bool exited_raised_ = false;
};

class FakeRuntime final : public Runtime {
 public:
  void reset() override {
    ++g_generation;
    g_record = Record{};
    g_environment_failing = g_controller_failing = Failing{};
    g_fail_request_uri = false;
    g_failing_responses = 0;
    g_installed = kSdkRuntime;
    g_hold = false;
    g_held.clear();
    g_pending.clear();
    g_browser_exit_delay = 0;
  }
  void fail_environment(HRESULT call, HRESULT completion, int count) override {
    g_environment_failing = {call, completion, count};
  }
  void fail_controller(HRESULT completion, int count) override { g_controller_failing = {S_OK, completion, count}; }
  void fail_request_uri(bool fail) override { g_fail_request_uri = fail; }
  void install_runtime(const wchar_t* version) override {
    g_installed = version ? std::optional<std::wstring>(version) : std::nullopt;
  }
  void fail_responses(int count) override { g_failing_responses = count; }
  void hold_completions(bool hold) override { g_hold = hold; }
  int held_completions() const override { return static_cast<int>(g_held.size()); }
  void run_held(bool newest_first) override {
    if (g_held.empty()) return;
    std::function<void()> work;
    if (newest_first) {
      work = std::move(g_held.back());
      g_held.pop_back();
    } else {
      work = std::move(g_held.front());
      g_held.pop_front();
    }
    work();
  }
  void browser_exit_delay(int milliseconds) override { g_browser_exit_delay = milliseconds; }
  void raise_browser_exited() override {
    const auto environments = g_environments;
    for (FakeEnvironment* e : environments)
      if (e->generation_ == g_generation && e->life_->browser_gone) e->raise_exited();
  }
  const Record& record() const override { return g_record; }

  std::optional<Response> request(const std::wstring& uri, bool unfiltered) override {
    auto view = newest();
    if (!view || !view->resource_) return std::nullopt;
    bool matched = unfiltered;
    for (const Filter& f : view->record_->filters) matched = matched || glob(f.uri.c_str(), uri.c_str());
    if (!matched) return std::nullopt;
    auto args = Com<FakeResourceArgs>::adopt(new FakeResourceArgs(uri));
    raise(view->resource_, view.get(), args.get());
    if (!args->response()) return std::nullopt;
    return args->response()->response;
  }
  void message(const std::wstring& source, const std::wstring* text) override {
    auto view = newest();
    if (!view) return;
    auto args = Com<FakeMessageArgs>::adopt(new FakeMessageArgs(source, text));
    raise(view->message_, view.get(), args.get());
  }
  bool navigation_starting(const std::wstring& uri) override {
    auto view = newest();
    if (!view || !view->navigation_) return false;
    auto args = Com<FakeNavigationArgs>::adopt(new FakeNavigationArgs(uri));
    raise(view->navigation_, view.get(), args.get());
    return args->cancel_ != FALSE;
  }
  void new_document() override {
    if (auto view = newest()) view->begin_document();
  }
  bool download_starting() override {
    auto view = newest();
    if (!view || !view->download_) return false;
    auto args = Com<FakeDownloadArgs>::adopt(new FakeDownloadArgs);
    raise(view->download_, view.get(), args.get());
    return args->cancel_ != FALSE;
  }
  void process_failed(COREWEBVIEW2_PROCESS_FAILED_KIND kind, std::optional<int> exit_code) override {
    auto view = newest();
    if (!view) return;
    auto args = Com<FakeProcessFailedArgs>::adopt(new FakeProcessFailedArgs(kind, exit_code));
    if (kind != COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED) {
      raise(view->process_failed_, view.get(), args.get());
      return;
    }
    // Every web view of the environment hears of it, each closed already; the handlers
    // stay until the host closes the controller.
    const auto environment = view->life_->environment;
    std::vector<Com<FakeWebView>> dying;
    for (FakeWebView* v : g_views)
      if (v->generation_ == g_generation && v->life_->environment == environment && !v->life_->closed)
        dying.push_back(Com<FakeWebView>::share(v));
    for (FakeEnvironment* e : g_environments)
      if (e->life_ == environment) e->browser_failed();
    environment->browser_gone = true;
    for (const auto& v : dying) {
      const auto handler = v->process_failed_;
      raise(handler, v.get(), args.get());
    }
  }
  void fail_reload(HRESULT result) override {
    if (auto view = newest()) view->reload_result_ = result;
  }
  bool top_document_goes_to(const std::wstring& uri) override {
    const bool cancelled = navigation_starting(uri);
    if (cancelled && uri.rfind(L"about:", 0) != 0) return false;
    const Com<FakeWebView> view = newest();
    if (!view) return false;
    view->source_ = uri;
    auto args = Com<FakeSourceChangedArgs>::adopt(new FakeSourceChangedArgs);
    const auto handler = view->source_changed_;
    raise(handler, view.get(), args.get());
    // A new document, which loads its content.
    view->begin_document();
    return true;
  }
  bool new_window(const std::wstring& uri) override {
    auto view = newest();
    if (!view || !view->new_window_) return false;
    auto args = Com<FakeNewWindowArgs>::adopt(new FakeNewWindowArgs(uri));
    raise(view->new_window_, view.get(), args.get());
    return args->handled_ != FALSE;
  }

 private:
  static Com<FakeWebView> newest() { return Com<FakeWebView>::share(newest_view()); }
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
  fake::note_nested("environment");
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
  const bool fails = fake::g_environment_failing.take();
  if (fails && FAILED(fake::g_environment_failing.call)) return fake::g_environment_failing.call;
  const HRESULT failure = fails ? fake::g_environment_failing.completion : S_OK;
  auto handler = Com<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>::share(done);
  fake::complete_later([handler, failure] {
    if (FAILED(failure)) return void(handler->Invoke(failure, nullptr));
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
