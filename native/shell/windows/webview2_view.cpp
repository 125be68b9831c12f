#include "windows/webview2_view.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <string>
#include <string_view>

#include "common/exception_barrier.hpp"
#include "common/standard_error.hpp"
#include "core/bridge_call.hpp"
#include "core/channel_key.hpp"
#include "core/origin.hpp"
#include "core/shell.hpp"
#include "windows/known_folder.hpp"
#include "windows/memory_stream.hpp"
#include "windows/webview2_loader.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell::win32 {

namespace {

veltrane::Error failure(const std::string& what, HRESULT hr) { return veltrane::fail(what + ": " + hresult_text(hr)); }

veltrane::Result<std::string> random_key() {
  ChannelKeyBits bits;
  const NTSTATUS status = BCryptGenRandom(nullptr, bits.data(), bits.size(), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return failure("cannot make the command channel's key", HRESULT_FROM_NT(status));
  return channel_key(bits);
}

// Pumps the thread's messages until `done()`; the runtime's completions arrive through
// them. A WM_QUIT on the way is put back for the loop that owns it.
template <class Done>
bool pump_until(Done done) {
  MSG msg;
  while (!done()) {
    const BOOL got = GetMessageW(&msg, nullptr, 0, 0);
    if (got == -1) return false;
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      return false;
    }
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return true;
}

// What an asynchronous creation hands back. It outlives the call that waits for it, which
// may give up before it comes (WM_QUIT).
template <class T>
struct Completion {
  bool done = false;
  HRESULT status = E_FAIL;
  Com<T> value;

  HRESULT complete(HRESULT result, T* made) {
    status = result;
    value = Com<T>::share(made);
    done = true;
    return S_OK;
  }
  // The call's own result, else the completion's, once it has come.
  HRESULT wait(HRESULT call) {
    if (FAILED(call)) return call;
    if (!pump_until([this] { return done; })) return E_ABORT;
    if (SUCCEEDED(status) && !value) return E_POINTER;
    return status;
  }
};

// A text the runtime allocated.
std::string take_text(LPWSTR text) {
  std::string out = text ? narrow(text) : std::string();
  CoTaskMemFree(text);
  return out;
}

// The path of an address on the app origin: what follows the origin, without query or
// fragment, "/" when empty.
std::string_view request_path(std::string_view uri, std::string_view origin) {
  std::string_view rest = uri.substr(origin.size());
  rest = rest.substr(0, rest.find_first_of("?#"));
  return rest.empty() ? std::string_view("/") : rest;
}

// Injected scripts run in every frame under WebView2; the shell's run in the top
// document only, as elsewhere.
std::wstring top_frame_only(std::string_view script) {
  return widen("if (window === window.top) {\n" + std::string(script) + "\n}\n");
}

}  // namespace

veltrane::Result<std::unique_ptr<WebView2View>> WebView2View::create(HWND parent, Shell& shell,
                                                                     const WindowSettings& settings, FailureClock now) {
  auto key = random_key();
  if (!key) return veltrane::fail(key.error());
  std::unique_ptr<WebView2View> view(new WebView2View(parent, shell, settings, std::move(key.value()), std::move(now)));
  if (auto made = view->make(); !made) {
    view->close();
    return veltrane::fail(made.error());
  }
  return view;
}

WebView2View::WebView2View(HWND parent, Shell& shell, const WindowSettings& settings, std::string key, FailureClock now)
    : shell_(shell),
      parent_(parent),
      settings_(settings),
      origins_(window_origins(shell.app_origin(), settings)),
      key_(std::move(key)),
      failures_(std::move(now)) {}

veltrane::Status WebView2View::make() {
  veltrane::Status made = enter_com();
  if (made) made = make_queue();
  if (made) made = make_runtime_view();
  return made;
}

// The runtime's objects, their settings and events, the scripts, then the page.
veltrane::Status WebView2View::make_runtime_view() {
  const WindowSettings& s = settings_;
  veltrane::Status made = create_environment();
  if (made) made = create_controller(parent_);
  if (made) made = apply_settings(s);
  if (made) made = apply_controller_settings(parent_, s);
  if (made) made = follow_events();
  if (made) made = follow_process_failures();
  if (made) made = add_scripts();
  if (made) made = navigate(s);
  return made;
}

veltrane::Status WebView2View::enter_com() {
  const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  if (FAILED(com)) return failure("cannot use COM on the window's thread", com);
  com_entered_ = true;
  return {};
}

// Both the environment and the controller complete through the message queue.
veltrane::Status WebView2View::create_environment() {
  auto loader = webview2_loader();
  if (!loader) return veltrane::fail(loader.error());
  if (auto runtime = require_runtime(*loader.value()); !runtime) return runtime;
  const std::filesystem::path local = local_app_data();
  if (local.empty()) return failure("cannot tell the local application-data folder", E_FAIL);
  const std::wstring data_folder = (local / widen(shell_.context().config.identifier) / L"EBWebView").wstring();
  auto environment = std::make_shared<Completion<ICoreWebView2Environment>>();
  HRESULT hr = loader.value()->create_environment(
      nullptr, data_folder.c_str(), environment_options().get(),
      callback<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler>([environment](
                                                                               HRESULT status,
                                                                               ICoreWebView2Environment* made) {
        return environment->complete(status, made);
      }).get());
  if (FAILED(hr = environment->wait(hr))) return failure("cannot create the WebView2 environment", hr);
  environment_ = std::move(environment->value);
  return {};
}

veltrane::Status WebView2View::create_controller(HWND parent) {
  auto controller = std::make_shared<Completion<ICoreWebView2Controller>>();
  HRESULT hr = environment_->CreateCoreWebView2Controller(
      parent,
      callback<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler>([controller](HRESULT status,
                                                                                       ICoreWebView2Controller* made) {
        return controller->complete(status, made);
      }).get());
  if (FAILED(hr = controller->wait(hr))) return failure("cannot create the WebView2 controller", hr);
  controller_ = std::move(controller->value);
  if (FAILED(hr = controller_->get_CoreWebView2(view_.put())) || !view_)
    return failure("cannot reach the web view of the controller", FAILED(hr) ? hr : E_POINTER);
  return {};
}

// The configuration's web-view settings. Developer tools only when it asks for them.
veltrane::Status WebView2View::apply_settings(const WindowSettings& s) {
  Com<ICoreWebView2Settings> settings;
  HRESULT hr;
  if (FAILED(hr = view_->get_Settings(settings.put())) || !settings)
    return failure("cannot reach the web view's settings", FAILED(hr) ? hr : E_POINTER);
  if (FAILED(hr = settings->put_IsZoomControlEnabled(s.zoom_hotkeys_enabled ? TRUE : FALSE)) ||
      FAILED(hr = settings->put_AreDevToolsEnabled(s.devtools.value_or(false) ? TRUE : FALSE)) ||
      FAILED(hr = settings->put_IsWebMessageEnabled(TRUE)))
    return failure("cannot apply the web view's settings", hr);
  // The web view's own zoom stays as it is (the page zooms itself): a pinch would change
  // it, the zoom keys' setting notwithstanding.
  auto settings5 = settings.as<ICoreWebView2Settings5>();
  if (!settings5) return failure("the WebView2 runtime cannot switch pinch zoom off", E_NOINTERFACE);
  if (FAILED(hr = settings5->put_IsPinchZoomEnabled(FALSE))) return failure("cannot switch pinch zoom off", hr);
  if (s.user_agent) {
    auto settings2 = settings.as<ICoreWebView2Settings2>();
    if (!settings2) return failure("the WebView2 runtime cannot set a user agent", E_NOINTERFACE);
    if (FAILED(hr = settings2->put_UserAgent(widen(*s.user_agent).c_str())))
      return failure("cannot set the user agent", hr);
  }
  return {};
}

veltrane::Status WebView2View::apply_controller_settings(HWND parent, const WindowSettings& s) {
  // A runtime of at least kOldestRuntime has all of these.
  auto c2 = controller_.as<ICoreWebView2Controller2>();
  auto c3 = controller_.as<ICoreWebView2Controller3>();
  auto c4 = controller_.as<ICoreWebView2Controller4>();
  if (!c2 || !c3 || !c4) return failure("the WebView2 runtime is too old", E_NOINTERFACE);
  HRESULT hr;
  // Only a fully transparent or an opaque colour is accepted.
  if (s.transparent || s.background_color) {
    COREWEBVIEW2_COLOR color{0, 0, 0, 0};
    if (!s.transparent) color = {255, s.background_color->r, s.background_color->g, s.background_color->b};
    if (FAILED(hr = c2->put_DefaultBackgroundColor(color))) return failure("cannot set the web view's background", hr);
  }
  // Files dropped on the window are the shell's: the page does not get them, and the web
  // view does not open them either.
  if (FAILED(hr = c4->put_AllowExternalDrop(s.drag_drop_enabled ? FALSE : TRUE)))
    return failure("cannot set the web view's handling of dropped files", hr);
  // CSS pixels follow the window's scale (its DPI), as the window's logical sizes do, not
  // the runtime's own guess, which also carries the user's text scaling.
  if (FAILED(hr = c3->put_ShouldDetectMonitorScaleChanges(FALSE)) ||
      FAILED(hr = c3->put_RasterizationScale(GetDpiForWindow(parent) / 96.0)))
    return failure("cannot set the web view's scale", hr);
  RECT client{};
  GetClientRect(parent, &client);
  if (FAILED(hr = controller_->put_Bounds(client))) return failure("cannot place the web view", hr);
  return {};
}

// Requests of the app origin from before the first navigation on, the page's messages,
// and the load policy.
veltrane::Status WebView2View::follow_events() {
  EventRegistrationToken token;
  HRESULT hr;
  // The answer of last resort, made before any request can come.
  if (FAILED(hr = make_failure_response(failure_response_.put())) || !failure_response_)
    return failure("cannot make the web view's failure response", FAILED(hr) ? hr : E_POINTER);
  if (FAILED(hr = view_->AddWebResourceRequestedFilter(widen(origins_.app + "/*").c_str(),
                                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)) ||
      FAILED(hr = view_->add_WebResourceRequested(
                 callback<ICoreWebView2WebResourceRequestedEventHandler>(
                     [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                       return on_resource(args);
                     })
                     .get(),
                 &token)))
    return failure("cannot serve the page to the web view", hr);
  if (FAILED(
          hr = view_->add_WebMessageReceived(
              callback<ICoreWebView2WebMessageReceivedEventHandler>(
                  [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_message(args); })
                  .get(),
              &token)) ||
      FAILED(hr = enforce_load_policy(*view_.get(), origins_, start_url(origins_.app, settings_))))
    return failure("cannot follow the web view's events", hr);
  return {};
}

veltrane::Status WebView2View::follow_process_failures() {
  EventRegistrationToken token;
  const HRESULT hr = view_->add_ProcessFailed(
      callback<ICoreWebView2ProcessFailedEventHandler>([this](ICoreWebView2*,
                                                              ICoreWebView2ProcessFailedEventArgs* args) {
        return on_process_failed(args);
      }).get(),
      &token);
  if (FAILED(hr)) return failure("cannot follow the web view's processes", hr);
  return {};
}

// The shell's scripts in its order, the bridge with this window's key. Each is added
// asynchronously; all must be in place before the page loads.
veltrane::Status WebView2View::add_scripts() {
  struct Scripts {
    std::size_t pending = 0;
    HRESULT status = S_OK;
  };
  auto scripts = std::make_shared<Scripts>();
  for (const PageScript& script : keyed_page_scripts(shell_.page_scripts(), key_)) {
    ++scripts->pending;
    const HRESULT hr = view_->AddScriptToExecuteOnDocumentCreated(
        top_frame_only(script.source).c_str(),
        callback<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler>([scripts](HRESULT status, LPCWSTR) {
          if (FAILED(status) && SUCCEEDED(scripts->status)) scripts->status = status;
          --scripts->pending;
          return S_OK;
        }).get());
    if (FAILED(hr)) return failure("cannot add the page's scripts", hr);
  }
  if (!pump_until([&] { return scripts->pending == 0; })) return failure("cannot add the page's scripts", E_ABORT);
  if (FAILED(scripts->status)) return failure("cannot add the page's scripts", scripts->status);
  return {};
}

veltrane::Status WebView2View::navigate(const WindowSettings& s) {
  const std::string url = start_url(origins_.app, s);
  if (const HRESULT hr = view_->Navigate(widen(url).c_str()); FAILED(hr)) return failure("cannot load " + url, hr);
  return {};
}

void WebView2View::set_bounds(const RECT& client) {
  if (controller_) controller_->put_Bounds(client);
}

void WebView2View::dpi_changed(UINT dpi) {
  if (auto c3 = controller_.as<ICoreWebView2Controller3>()) c3->put_RasterizationScale(dpi / 96.0);
}

void WebView2View::focus() {
  if (controller_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
}

void WebView2View::parent_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView2View::set_visible(bool visible) {
  visible_ = visible;
  if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
}

void WebView2View::close() {
  closed_ = true;
  *alive_ = false;
  if (queue_) DestroyWindow(queue_);
  queue_ = nullptr;
  tasks_.clear();
  release_runtime();
  if (com_entered_) CoUninitialize();
  com_entered_ = false;
}

// Every request of the app origin gets the shell's answer: one left unanswered would go
// on to the network, where a local server could answer for the app origin (a *.localhost
// name is the loopback).
HRESULT WebView2View::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
  if (closed_) return S_OK;
  Com<ICoreWebView2WebResourceRequest> request;
  LPWSTR raw = nullptr;
  // It matched the app origin's filter: unread, it is taken for one of the app origin.
  if (FAILED(args->get_Request(request.put())) || !request || FAILED(request->get_Uri(&raw)) || !raw) {
    CoTaskMemFree(raw);
    return answer_failure(args);
  }
  const std::string uri = take_text(raw);
  // The filter's pattern is a glob over the whole address: only exactly this origin is
  // answered here. Anything else goes its own way.
  if (!is_app_origin(uri, origins_.app)) return S_OK;
  const AssetResponse r = shell_.serve(request_path(uri, origins_.app));
  Com<IStream> body = memory_stream(r.body);
  Com<ICoreWebView2WebResourceResponse> response;
  const std::wstring headers = widen("Content-Type: " + r.mime);
  if (!body || FAILED(environment_->CreateWebResourceResponse(
                   body.get(), r.status, r.status == 200 ? L"OK" : L"Not Found", headers.c_str(), response.put())))
    return answer_failure(args);
  if (FAILED(args->put_Response(response.get()))) return answer_failure(args);
  return S_OK;
}

// A 500 without a body, which needs no stream.
HRESULT WebView2View::make_failure_response(ICoreWebView2WebResourceResponse** response) {
  return environment_->CreateWebResourceResponse(nullptr, 500, L"Internal Server Error", L"", response);
}

// A new 500, or the one kept since the view was made when none can be made now: a request
// of the app origin never goes on to the network.
HRESULT WebView2View::answer_failure(ICoreWebView2WebResourceRequestedEventArgs* args) {
  Com<ICoreWebView2WebResourceResponse> response;
  if (SUCCEEDED(make_failure_response(response.put())) && response && SUCCEEDED(args->put_Response(response.get())))
    return S_OK;
  return args->put_Response(failure_response_.get());
}

HRESULT WebView2View::on_message(ICoreWebView2WebMessageReceivedEventArgs* args) {
  if (closed_) return S_OK;
  LPWSTR raw = nullptr;
  // The top document's address, as the web view knows it: the caller's page, which is
  // answered only where the window may show it.
  if (FAILED(args->get_Source(&raw))) return S_OK;
  const std::string source = take_text(raw);
  if (!may_load(origins_, LoadTarget::top_document, source)) return S_OK;
  raw = nullptr;
  if (FAILED(args->TryGetWebMessageAsString(&raw))) {
    CoTaskMemFree(raw);
    return S_OK;
  }
  auto call = bridge_call(take_text(raw), key_);
  if (!call) return S_OK;
  // Answered from the window's own queue, not inside the runtime's event: a command may
  // run a modal loop (a system move of the window) or take its time.
  later([this, alive = alive_, id = std::move(call->id), message = std::move(call->message), source] {
    if (!*alive) return;
    const std::string reply = message
                                  ? shell_.handle_message(*message, Caller{settings_.label, settings_.label, source})
                                  : Channel::malformed("not a string");
    // The command may have closed the window, and with it this view.
    if (*alive && view_) view_->PostWebMessageAsString(widen(id + " " + reply).c_str());
  });
  return S_OK;
}

// Counted when it comes; dealt with from the queue, as making the runtime's objects again
// pumps messages.
HRESULT WebView2View::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  if (closed_ || gave_up_ || !args) return S_OK;
  const auto failure = read_process_failure(*args);
  if (!failure || recovery_for(failure->kind) == Recovery::none) return S_OK;
  later([this, alive = alive_, failure = *failure, too_many = failures_.too_many()] {
    if (*alive) recover(failure, too_many);
  });
  return S_OK;
}

// A page that brings its process down again and again would never show: the process
// ends instead of leaving a window without a page.
void WebView2View::recover(const ProcessFailure& failure, bool too_many) {
  if (gave_up_) return;
  if (too_many) {
    give_up("the web view failed " + std::to_string(FailureCount::kLimit) + " times within a minute; the last time " +
            describe(failure));
    return;
  }
  const veltrane::Status recovered = recovery_for(failure.kind) == Recovery::remake ? remake() : reload();
  if (!recovered) give_up("the web view cannot recover after " + describe(failure) + ": " + recovered.error());
}

veltrane::Status WebView2View::reload() {
  if (!view_) return failure("cannot load the page again", E_POINTER);
  if (const HRESULT hr = view_->Reload(); FAILED(hr)) return failure("cannot load the page again", hr);
  return {};
}

// The runtime has closed the web view for good: a new environment and controller in the
// same window, loading the page, which builds its state from its files as at start-up.
veltrane::Status WebView2View::remake() {
  release_runtime();
  veltrane::Status made = make_runtime_view();
  if (made && !visible_) set_visible(false);
  return made;
}

// One line, then the loop ends with the status of every fatal failure of the shell.
void WebView2View::give_up(const std::string& why) {
  gave_up_ = true;
  write_standard_error(why + "\n");
  PostQuitMessage(101);
}

void WebView2View::release_runtime() {
  if (controller_) controller_->Close();
  failure_response_.reset();
  view_.reset();
  controller_.reset();
  environment_.reset();
}

void WebView2View::later(std::function<void()> task) {
  if (!queue_) return;
  tasks_.push_back(std::move(task));
  PostMessageW(queue_, kRunTask, 0, 0);
}

LRESULT CALLBACK WebView2View::queue_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<WebView2View*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (msg != kRunTask || !self) return DefWindowProcW(hwnd, msg, wp, lp);
  // Called from DispatchMessageW: nothing may unwind into the system's frames.
  guarded("the web view's task queue", [self] {
    if (self->tasks_.empty()) return;
    auto task = std::move(self->tasks_.front());
    self->tasks_.pop_front();
    task();
  });
  return 0;
}

veltrane::Status WebView2View::make_queue() {
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = queue_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"veltrane-web-view-queue";
    return RegisterClassW(&wc);
  }();
  if (!atom) return failure("cannot register the web view's queue", HRESULT_FROM_WIN32(GetLastError()));
  queue_ = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)), L"", 0, 0, 0, 0, 0, HWND_MESSAGE,
                           nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!queue_) return failure("cannot make the web view's queue", HRESULT_FROM_WIN32(GetLastError()));
  SetWindowLongPtrW(queue_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  return {};
}

veltrane::Result<std::unique_ptr<WebView>> create_web_view(HWND parent, Shell& shell, const WindowSettings& settings) {
  auto view = WebView2View::create(parent, shell, settings);
  if (!view) return veltrane::fail(view.error());
  return std::unique_ptr<WebView>(std::move(view).value());
}

}  // namespace veltrane::shell::win32
