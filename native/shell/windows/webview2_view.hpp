#pragma once
// The WebView2 implementation of win32::WebView (web_view.hpp): the runtime found through
// the loader beside the executable (webview2_loader.hpp), the page served from the
// embedded assets under the backend's origin, the shell's scripts injected into the top
// document, and the command channel over the web view's string messages, keyed per
// window. What it may load is webview2_policy.cpp's.

#include <windows.h>

#include <deque>
#include <functional>
#include <memory>
#include <string>

#include <veltrane/config.hpp>
#include <veltrane/result.hpp>

#include "core/load_policy.hpp"
#include "windows/web_view.hpp"
#include "windows/webview2_sdk.hpp"

namespace veltrane::shell::win32 {

class WebView2View final : public WebView {
 public:
  // The view of the window `settings` describes in `parent`, loading its page; the calling
  // thread pumps messages until the runtime has made it.
  static veltrane::Result<std::unique_ptr<WebView2View>> create(HWND parent, Shell& shell,
                                                                const WindowSettings& settings);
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
  WebView2View(Shell& shell, const WindowSettings& settings, std::string key);

  // create()'s steps, in the order make() takes them.
  veltrane::Status make(HWND parent, const WindowSettings& s);
  veltrane::Status enter_com();
  veltrane::Status create_environment();
  veltrane::Status create_controller(HWND parent);
  veltrane::Status apply_settings(const WindowSettings& s);
  veltrane::Status apply_controller_settings(HWND parent, const WindowSettings& s);
  veltrane::Status follow_events();
  veltrane::Status add_scripts();
  veltrane::Status navigate(const WindowSettings& s);

  HRESULT on_resource(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT answer_failure(ICoreWebView2WebResourceRequestedEventArgs* args);
  HRESULT on_message(ICoreWebView2WebMessageReceivedEventArgs* args);

  // Runs `task` from the thread's message loop, after the current event.
  void later(std::function<void()> task);
  veltrane::Status make_queue();
  static LRESULT CALLBACK queue_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static constexpr UINT kRunTask = WM_APP + 0x57;

  Shell& shell_;
  std::string label_;
  WindowOrigins origins_;
  // Carried by every message of the top document's bridge (webview2-bridge.js).
  std::string key_;
  bool closed_ = false;
  // Left again in close(), after the last of the runtime's objects.
  bool com_entered_ = false;
  // False once closed; a queued task holds a copy, as it may outlive the view.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  HWND queue_ = nullptr;
  std::deque<std::function<void()>> tasks_;
  Com<ICoreWebView2Environment> environment_;
  Com<ICoreWebView2Controller> controller_;
  Com<ICoreWebView2> view_;
};

// Keeps the view's top document on the window's origins, opens no window and saves no
// download (webview2_policy.cpp).
HRESULT enforce_load_policy(ICoreWebView2& view, const WindowOrigins& origins);

}  // namespace veltrane::shell::win32
