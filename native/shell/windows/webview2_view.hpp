#pragma once
// The WebView2 implementation of win32::WebView (web_view.hpp): the runtime found through
// the loader beside the executable (webview2_loader.hpp), the page served from the
// embedded assets under the backend's origin, the shell's scripts injected into the top
// document, and the command channel over the web view's string messages, keyed per
// window. The runtime's objects are made one step after another from their completions
// (webview2_sequence.hpp), at start-up and again after the browser process exited. What
// it may load is webview2_policy.cpp's; what a failed process of the runtime calls for,
// webview2_failures.cpp's, and how the view recovers, webview2_recovery.cpp's.

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <veltrane/config.hpp>
#include <veltrane/result.hpp>

#include "core/load_policy.hpp"
#include "windows/web_view.hpp"
#include "windows/webview2_failures.hpp"
#include "windows/webview2_sdk.hpp"
#include "windows/webview2_sequence.hpp"

namespace veltrane::shell::win32 {

// When the view acts on what happens to the runtime.
struct WebView2Timing {
  // Times the runtime's process failures.
  FailureClock now = std::chrono::steady_clock::now;
  // How long a recovery waits for the old browser process to be gone before it makes a new
  // environment anyway, and the pause before a step that failed is tried again.
  std::chrono::milliseconds exit_wait{5000};
  std::chrono::milliseconds retry_pause{1000};
};

// "what: <the system's text> (HRESULT 0x…)".
std::string failure_text(const std::string& what, HRESULT hr);

class WebView2View final : public WebView {
 public:
  // The view of the window `settings` describes in `parent`, its making begun; `failed`
  // hears of a start-up that fails after this returns.
  static Result<std::unique_ptr<WebView2View>> create(HWND parent, Shell& shell, const WindowSettings& settings,
                                                      StartFailedFn failed, WebView2Timing timing = {});
  ~WebView2View() override { close(); }

  WebView2View(const WebView2View&) = delete;
  WebView2View& operator=(const WebView2View&) = delete;

  void set_bounds(const RECT& client) override;
  void dpi_changed(UINT dpi) override;
  void focus() override;
  void parent_moved() override;
  void set_visible(bool visible) override;
  void close() override;

 private:
  // Recovery steps that fail are tried again until this many have failed; then the process
  // ends.
  static constexpr int kRecoveryAttempts = 3;
  enum class Phase { starting, ready, recovering, closed, failed };
  // The step a failure came from: what is tried again.
  enum class Step { environment, controller, view };

  WebView2View(HWND parent, Shell& shell, const WindowSettings& settings, std::string key, StartFailedFn failed,
               WebView2Timing timing, std::unique_ptr<TaskQueue> queue);

  // The sequence: environment, controller, its settings and events, the scripts, the page.
  Status create_environment();
  void on_environment(HRESULT status, ICoreWebView2Environment* made);
  void create_controller();
  void on_controller(HRESULT status, ICoreWebView2Controller* made);
  Status set_up_view();
  Status apply_settings(const WindowSettings& s);
  Status apply_controller_settings(const WindowSettings& s);
  Status follow_events();
  Status follow_processes();
  void add_scripts();
  void navigate();
  void step_failed(Step step, const std::string& what, HRESULT hr);

  HRESULT on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT answer_failure(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT make_failure_response(ICoreWebView2WebResourceResponse** response);
  HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);

  // A failed process of the runtime, and what is done about it, from the queue.
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void deal_with(const ProcessFailure& failure);
  void reload(const ProcessFailure& failure);
  void recover(const ProcessFailure& failure);
  void on_browser_exited(ICoreWebView2Environment* environment);
  void remake();
  void try_again(Step step, HRESULT hr, const std::string& error);
  void give_up(const std::string& why);
  // The runtime's objects, each closed and let go once.
  void release_view();
  void release_environment();

  // A handler of one of the runtime's events that calls `fn` while the view is open.
  template <class Handler, class Fn>
  Com<Handler> event(Fn fn);

  Shell& shell_;
  HWND parent_;
  // What the view is made from, again after the browser process is gone.
  WindowSettings settings_;
  WindowOrigins origins_;
  // Carried by every message of the top document's bridge (webview2-bridge.js).
  std::string key_;
  StartFailedFn start_failed_;
  WebView2Timing timing_;
  std::unique_ptr<TaskQueue> queue_;
  Phase phase_ = Phase::starting;
  Sequence sequence_;
  // Empty once closed: what the runtime's events and the queue's tasks check first.
  std::shared_ptr<const char> open_ = std::make_shared<const char>();
  std::size_t scripts_pending_ = 0;
  FailureCount failures_;
  HangWatch hang_;
  // The recovery under way: what it recovers from, the steps that failed since, and
  // whether the controller alone was tried again already.
  std::optional<ProcessFailure> recovering_from_;
  int failed_attempts_ = 0;
  bool controller_retried_ = false;
  // The environment's BrowserProcessExited came; a recovery waits for it.
  bool browser_exited_ = false;
  bool waiting_for_exit_ = false;
  // The top document's number: a reply goes to the document that asked, or nowhere.
  unsigned long document_ = 0;
  // As the window last said; applied to each controller once it exists.
  std::optional<RECT> bounds_;
  std::optional<UINT> dpi_;
  bool visible_ = true;
  bool focus_wanted_ = false;
  Com<ICoreWebView2Environment> environment_;
  EventRegistrationToken exited_token_{};
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
  // The 500 for a request whose answer cannot be made, made with the web view.
  Com<ICoreWebView2WebResourceResponse> failure_response_;
};

// Keeps the view's top document on the window's origins (a refused one that commits
// anyway gives way to `start_page`), opens no window and saves no download
// (webview2_policy.cpp).
HRESULT enforce_load_policy(ICoreWebView2& view, const WindowOrigins& origins, const std::string& start_page);

}  // namespace veltrane::shell::win32
