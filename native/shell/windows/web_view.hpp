#pragma once
// The web view inside one Win32 window, as the window and the loop see it. The window
// owns it, tells it what happened to the window, and closes it before the window goes.

#include <windows.h>

#include <functional>
#include <memory>
#include <string>

#include <veltrane/config.hpp>
#include <veltrane/result.hpp>

namespace veltrane::shell {

class Shell;

namespace win32 {

class WebView {
 public:
  virtual ~WebView() = default;

  // The parent's client area changed (physical pixels, client coordinates).
  virtual void set_bounds(const RECT& client) = 0;
  // The parent moved to a monitor of another DPI (96 is a scale of 1).
  virtual void dpi_changed(UINT dpi) = 0;
  // The parent was activated: keyboard focus belongs in the page.
  virtual void focus() = 0;
  // The parent moved on screen.
  virtual void parent_moved() = 0;
  // The parent was minimized (false) or shown again (true). A view in a child window hears
  // of neither itself, and a hidden one stops rendering.
  virtual void set_visible(bool visible) = 0;
  // Before the parent is destroyed; nothing reaches the shell after it.
  virtual void close() = 0;
};

// A start-up that failed after create_web_view returned: the error text as it would have
// returned it. Called once, from the thread's message loop, never after close().
using StartFailedFn = std::function<void(const std::string& error)>;

// Creates the web view in `parent` for the configured window `settings` and begins making
// it; the page loads once the runtime has made it, from the thread's message loop. Until
// then the view keeps what the window tells it. The error text names the failure as the
// system words it, with its HRESULT.
Result<std::unique_ptr<WebView>> create_web_view(HWND parent, Shell& shell, const WindowSettings& settings,
                                                 StartFailedFn failed);

}  // namespace win32
}  // namespace veltrane::shell
