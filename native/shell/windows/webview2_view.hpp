#pragma once
// The WebView2 implementation of win32::WebView (web_view.hpp): the runtime found through
// the loader beside the executable (webview2_loader.hpp), the page served from the
// embedded assets under the backend's origin, the shell's scripts injected into the top
// document, and the command channel over the web view's string messages, keyed per
// window. What it may load is webview2_policy.cpp's; what a failed process of the
// runtime calls for, webview2_failures.cpp's.

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <veltrane/config.hpp>
#include <veltrane/result.hpp>

#include "core/load_policy.hpp"
#include "windows/web_view.hpp"
#include "windows/webview2_failures.hpp"
#include "windows/webview2_sdk.hpp"

namespace veltrane::shell::win32 {

class WebView2View final : public WebView {
 public:
  // The view of the window `settings` describes in `parent`, loading its page; the calling
  // thread pumps messages until the runtime has made it. `now` times the runtime's
  // process failures.
  static veltrane::Result<std::unique_ptr<WebView2View>> create(HWND parent, Shell& shell,
                                                                const WindowSettings& settings,
                                                                FailureClock now = std::chrono::steady_clock::now);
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
  WebView2View(HWND parent, Shell& shell, const WindowSettings& settings, std::string key, FailureClock now);

  // create()'s steps, in the order make() and make_runtime_view() take them.
  veltrane::Status make();
  veltrane::Status make_runtime_view();
  veltrane::Status enter_com();
  veltrane::Status create_environment();
  veltrane::Status create_controller(HWND parent);
  veltrane::Status apply_settings(const WindowSettings& s);
  veltrane::Status apply_controller_settings(HWND parent, const WindowSettings& s);
  veltrane::Status follow_events();
  veltrane::Status follow_process_failures();
  veltrane::Status add_scripts();
  veltrane::Status navigate(const WindowSettings& s);

  HRESULT on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT answer_failure(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT make_failure_response(ICoreWebView2WebResourceResponse** response);
  HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);

  // A failed process of the runtime, and what is done about it, from the queue.
  HRESULT on_process_failed(ICoreWebView2ProcessFailedEventArgs* args);
  void recover(const ProcessFailure& failure, bool too_many);
  veltrane::Status reload();
  veltrane::Status remake();
  void give_up(const std::string& why);
  // The runtime's objects, closed and let go.
  void release_runtime();

  // Runs `task` from the thread's message loop, after the current event.
  void later(std::function<void()> task);
  veltrane::Status make_queue();
  static LRESULT CALLBACK queue_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static constexpr UINT kRunTask = WM_APP + 0x57;

  Shell& shell_;
  HWND parent_;
  // What the view is made from, again after the browser process is gone.
  WindowSettings settings_;
  WindowOrigins origins_;
  // Carried by every message of the top document's bridge (webview2-bridge.js).
  std::string key_;
  bool closed_ = false;
  FailureCount failures_;
  // After the one report of a failure the view cannot get over: the loop is ending.
  bool gave_up_ = false;
  // As the window last said: a new controller is visible until told otherwise.
  bool visible_ = true;
  // Left again in close(), after the last of the runtime's objects.
  bool com_entered_ = false;
  // False once closed; a queued task holds a copy, as it may outlive the view.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HWND queue_ = nullptr;
  std::deque<std::function<void()>> tasks_;
  Com<ICoreWebView2Environment> environment_;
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
