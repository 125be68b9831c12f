#include "windows/webview2_view.hpp"

#include <windows.h>
#include <bcrypt.h>

#include <string>
#include <string_view>
#include <vector>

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

std::string failure_text(const std::string& what, HRESULT hr) { return what + ": " + hresult_text(hr); }

namespace {

Error failure(const std::string& what, HRESULT hr) { return fail(failure_text(what, hr)); }

Result<std::string> random_key() {
  ChannelKeyBits bits;
  const NTSTATUS status = BCryptGenRandom(nullptr, bits.data(), bits.size(), BCRYPT_USE_SYSTEM_PREFERRED_RNG);
  if (status < 0) return failure("cannot make the command channel's key", HRESULT_FROM_NT(status));
  return channel_key(bits);
}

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

Result<std::unique_ptr<WebView2View>> WebView2View::create(HWND parent, Shell& shell, const WindowSettings& settings,
                                                           StartFailedFn failed, WebView2Timing timing) {
  auto key = random_key();
  if (!key) return fail(key.error());
  auto queue = TaskQueue::create();
  if (!queue) return fail(queue.error());
  std::unique_ptr<WebView2View> view(new WebView2View(parent, shell, settings, std::move(key.value()),
                                                      std::move(failed), std::move(timing), std::move(queue).value()));
  // What fails before the first completion fails here.
  view->sequence_.begin();
  if (auto begun = view->create_environment(); !begun) {
    view->close();
    return fail(begun.error());
  }
  return view;
}

WebView2View::WebView2View(HWND parent, Shell& shell, const WindowSettings& settings, std::string key,
                           StartFailedFn failed, WebView2Timing timing, std::unique_ptr<TaskQueue> queue)
    : shell_(shell),
      parent_(parent),
      settings_(settings),
      origins_(window_origins(shell.app_origin(), settings)),
      key_(std::move(key)),
      start_failed_(std::move(failed)),
      timing_(std::move(timing)),
      queue_(std::move(queue)),
      failures_(timing_.now),
      hang_(timing_.now) {}

template <class Handler, class Fn>
Com<Handler> WebView2View::event(Fn fn) {
  return callback<Handler>(
      [open = std::weak_ptr<const char>(open_), fn = std::move(fn)](auto* sender, auto* args) -> HRESULT {
        if (open.expired()) return S_OK;
        return fn(sender, args);
      });
}

// The loader, the runtime's version, then the environment, which completes through the
// message queue as every later step does.
Status WebView2View::create_environment() {
  auto loader = webview2_loader();
  if (!loader) return fail(loader.error());
  if (auto runtime = require_runtime(*loader.value()); !runtime) return runtime;
  const std::filesystem::path local = local_app_data();
  if (local.empty()) return failure("cannot tell the local application-data folder", E_FAIL);
  const std::wstring data_folder = (local / widen(shell_.context().config.identifier) / L"EBWebView").wstring();
  const HRESULT hr = loader.value()->create_environment(
      nullptr, data_folder.c_str(), environment_options().get(),
      sequence_
          .then<ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler, ICoreWebView2Environment>(
              [this](HRESULT status, ICoreWebView2Environment* made) { on_environment(status, made); })
          .get());
  if (FAILED(hr)) return failure("cannot create the WebView2 environment", hr);
  return {};
}

void WebView2View::on_environment(HRESULT status, ICoreWebView2Environment* made) {
  if (SUCCEEDED(status) && !made) status = E_POINTER;
  if (FAILED(status))
    return step_failed(Step::environment, failure_text("cannot create the WebView2 environment", status), status);
  environment_ = Com<ICoreWebView2Environment>::share(made);
  browser_exited_ = false;
  // The end of its browser process, which a recovery waits for. Without the event the
  // wait runs to its bound.
  if (auto environment5 = environment_.as<ICoreWebView2Environment5>())
    environment5->add_BrowserProcessExited(
        event<ICoreWebView2BrowserProcessExitedEventHandler>([this](ICoreWebView2Environment* sender,
                                                                    ICoreWebView2BrowserProcessExitedEventArgs*) {
          on_browser_exited(sender);
          return S_OK;
        }).get(),
        &exited_token_);
  create_controller();
}

void WebView2View::create_controller() {
  const HRESULT hr = environment_->CreateCoreWebView2Controller(
      parent_, sequence_
                   .then<ICoreWebView2CreateCoreWebView2ControllerCompletedHandler, ICoreWebView2Controller>(
                       [this](HRESULT status, ICoreWebView2Controller* made) { on_controller(status, made); },
                       // Made for a view that no longer waits for it.
                       [](ICoreWebView2Controller* late) { late->Close(); })
                   .get());
  if (FAILED(hr)) step_failed(Step::controller, failure_text("cannot create the WebView2 controller", hr), hr);
}

void WebView2View::on_controller(HRESULT status, ICoreWebView2Controller* made) {
  if (SUCCEEDED(status) && !made) status = E_POINTER;
  if (FAILED(status))
    return step_failed(Step::controller, failure_text("cannot create the WebView2 controller", status), status);
  controller_ = Com<ICoreWebView2Controller>::share(made);
  HRESULT hr;
  if (FAILED(hr = controller_->get_CoreWebView2(view_.put())) || !view_) {
    hr = FAILED(hr) ? hr : E_POINTER;
    return step_failed(Step::view, failure_text("cannot reach the web view of the controller", hr), hr);
  }
  if (auto set = set_up_view(); !set) return step_failed(Step::view, set.error(), E_FAIL);
  add_scripts();
}

// The settings, the window's state as it last told it, and the events, before anything
// loads.
Status WebView2View::set_up_view() {
  Status made = apply_settings(settings_);
  if (made) made = apply_controller_settings(settings_);
  if (made) made = follow_events();
  if (made) made = follow_processes();
  // Replies still on their way belong to the web view that is gone.
  ++document_;
  return made;
}

// The configuration's web-view settings. Developer tools only when it asks for them.
Status WebView2View::apply_settings(const WindowSettings& s) {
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

Status WebView2View::apply_controller_settings(const WindowSettings& s) {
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
  const UINT dpi = dpi_.value_or(GetDpiForWindow(parent_));
  if (FAILED(hr = c3->put_ShouldDetectMonitorScaleChanges(FALSE)) ||
      FAILED(hr = c3->put_RasterizationScale(dpi / 96.0)))
    return failure("cannot set the web view's scale", hr);
  RECT client{};
  if (bounds_)
    client = *bounds_;
  else
    GetClientRect(parent_, &client);
  if (FAILED(hr = controller_->put_Bounds(client))) return failure("cannot place the web view", hr);
  // A new controller is visible; the window may be minimized.
  if (!visible_ && FAILED(hr = controller_->put_IsVisible(FALSE))) return failure("cannot hide the web view", hr);
  if (focus_wanted_) controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  focus_wanted_ = false;
  return {};
}

// Requests of the app origin from before the first navigation on, the page's messages and
// its documents, and the load policy.
Status WebView2View::follow_events() {
  EventRegistrationToken token;
  HRESULT hr;
  // The answer of last resort, made before any request can come.
  if (FAILED(hr = make_failure_response(failure_response_.put())) || !failure_response_)
    return failure("cannot make the web view's failure response", FAILED(hr) ? hr : E_POINTER);
  if (FAILED(hr = view_->AddWebResourceRequestedFilter(widen(origins_.app + "/*").c_str(),
                                                       COREWEBVIEW2_WEB_RESOURCE_CONTEXT_ALL)) ||
      FAILED(hr = view_->add_WebResourceRequested(
                 event<ICoreWebView2WebResourceRequestedEventHandler>(
                     [this](ICoreWebView2*, ICoreWebView2WebResourceRequestedEventArgs* args) {
                       return on_resource(args);
                     })
                     .get(),
                 &token)))
    return failure("cannot serve the page to the web view", hr);
  if (FAILED(
          hr = view_->add_WebMessageReceived(
              event<ICoreWebView2WebMessageReceivedEventHandler>(
                  [this](ICoreWebView2*, ICoreWebView2WebMessageReceivedEventArgs* args) { return on_message(args); })
                  .get(),
              &token)) ||
      FAILED(hr = view_->add_ContentLoading(
                 event<ICoreWebView2ContentLoadingEventHandler>([this](ICoreWebView2*,
                                                                       ICoreWebView2ContentLoadingEventArgs*) {
                   ++document_;
                   return S_OK;
                 }).get(),
                 &token)) ||
      FAILED(hr = enforce_load_policy(*view_.get(), origins_, start_url(origins_.app, settings_))))
    return failure("cannot follow the web view's events", hr);
  return {};
}

Status WebView2View::follow_processes() {
  EventRegistrationToken token;
  const HRESULT hr = view_->add_ProcessFailed(
      event<ICoreWebView2ProcessFailedEventHandler>([this](ICoreWebView2*, ICoreWebView2ProcessFailedEventArgs* args) {
        return on_process_failed(args);
      }).get(),
      &token);
  if (FAILED(hr)) return failure("cannot follow the web view's processes", hr);
  return {};
}

// The shell's scripts in its order, the bridge with this window's key. Each is added
// asynchronously; the page loads once all are in place.
void WebView2View::add_scripts() {
  const std::vector<PageScript> scripts = keyed_page_scripts(shell_.page_scripts(), key_);
  scripts_pending_ = scripts.size();
  if (scripts.empty()) return navigate();
  for (const PageScript& script : scripts) {
    const HRESULT hr = view_->AddScriptToExecuteOnDocumentCreated(
        top_frame_only(script.source).c_str(),
        sequence_
            .then<ICoreWebView2AddScriptToExecuteOnDocumentCreatedCompletedHandler, const wchar_t>(
                [this](HRESULT status, LPCWSTR) {
                  if (FAILED(status))
                    return step_failed(Step::view, failure_text("cannot add the page's scripts", status), status);
                  if (--scripts_pending_ == 0) navigate();
                })
            .get());
    if (FAILED(hr)) return step_failed(Step::view, failure_text("cannot add the page's scripts", hr), hr);
  }
}

void WebView2View::navigate() {
  const std::string url = start_url(origins_.app, settings_);
  if (const HRESULT hr = view_->Navigate(widen(url).c_str()); FAILED(hr))
    return step_failed(Step::view, failure_text("cannot load " + url, hr), hr);
  phase_ = Phase::ready;
  recovering_from_.reset();
  failed_attempts_ = 0;
  controller_retried_ = false;
}

// At start-up the window cannot show its page: start-up has failed. A recovery tries
// again.
void WebView2View::step_failed(Step step, const std::string& error, HRESULT hr) {
  sequence_.abandon();
  if (phase_ == Phase::recovering) return try_again(step, hr, error);
  if (phase_ != Phase::starting) return;
  phase_ = Phase::failed;
  release_view();
  release_environment();
  queue_->post([this, open = std::weak_ptr<const char>(open_), error] {
    if (!open.expired() && start_failed_) start_failed_(error);
  });
}

void WebView2View::set_bounds(const RECT& client) {
  bounds_ = client;
  if (controller_) controller_->put_Bounds(client);
}

void WebView2View::dpi_changed(UINT dpi) {
  dpi_ = dpi;
  if (auto c3 = controller_.as<ICoreWebView2Controller3>()) c3->put_RasterizationScale(dpi / 96.0);
}

void WebView2View::focus() {
  if (controller_)
    controller_->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
  else
    focus_wanted_ = true;
}

void WebView2View::parent_moved() {
  if (controller_) controller_->NotifyParentWindowPositionChanged();
}

void WebView2View::set_visible(bool visible) {
  visible_ = visible;
  if (controller_) controller_->put_IsVisible(visible ? TRUE : FALSE);
}

// Whatever step is under way is abandoned: its completion, when it comes, finds nothing.
void WebView2View::close() {
  if (phase_ == Phase::closed) return;
  phase_ = Phase::closed;
  open_.reset();
  sequence_.abandon();
  queue_.reset();
  release_view();
  release_environment();
}

// Every request of the app origin gets the shell's answer: one left unanswered would go
// on to the network, where a local server could answer for the app origin (a *.localhost
// name is the loopback).
HRESULT WebView2View::on_resource(ICoreWebView2WebResourceRequestedEventArgs* args) {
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
  // run a modal loop (a system move of the window) or take its time. The bridge numbers
  // its calls from 1 in every document: the reply goes to the document that asked, or,
  // once another has begun, nowhere.
  queue_->post([this, open = std::weak_ptr<const char>(open_), document = document_, id = std::move(call->id),
                message = std::move(call->message), source] {
    if (open.expired()) return;
    const std::string reply = message
                                  ? shell_.handle_message(*message, Caller{settings_.label, settings_.label, source})
                                  : Channel::malformed("not a string");
    // The command may have closed the window, and with it this view.
    if (open.expired() || document != document_ || !view_) return;
    view_->PostWebMessageAsString(widen(id + " " + reply).c_str());
  });
  return S_OK;
}

void WebView2View::release_view() {
  if (controller_) controller_->Close();
  failure_response_.reset();
  view_.reset();
  controller_.reset();
}

void WebView2View::release_environment() {
  if (auto environment5 = environment_.as<ICoreWebView2Environment5>())
    environment5->remove_BrowserProcessExited(exited_token_);
  environment_.reset();
  browser_exited_ = false;
}

Result<std::unique_ptr<WebView>> create_web_view(HWND parent, Shell& shell, const WindowSettings& settings,
                                                 StartFailedFn failed) {
  auto view = WebView2View::create(parent, shell, settings, std::move(failed));
  if (!view) return fail(view.error());
  return std::unique_ptr<WebView>(std::move(view).value());
}

}  // namespace veltrane::shell::win32
