#pragma once
// A top-level Win32 window of the shell and the web view it hosts. Without decorations it
// keeps the system's overlapped styles (placement, snapping, the taskbar's window menu)
// and takes the whole window as client area; its frame stays only for the shadow.

#include <windows.h>

#include <functional>
#include <memory>

#include <veltrane/app_context.hpp>
#include <veltrane/config.hpp>
#include <veltrane/result.hpp>

#include "core/window.hpp"
#include "windows/web_view.hpp"

namespace veltrane::shell::win32 {

class Win32Window final : public Window {
 public:
  // Runs while the window is being destroyed, after its web view was closed; the window
  // answers no call that reaches the system after that.
  using DestroyedFn = std::function<void(Win32Window&)>;

  // The window as configured, still hidden, with the inner size of `settings` in logical
  // pixels at the scale of the monitor the system placed it on. `icon` (RGBA) becomes its
  // small icon when given.
  static Result<std::unique_ptr<Win32Window>> create(const WindowSettings& settings, const Image* icon,
                                                     DestroyedFn on_destroyed);
  ~Win32Window() override;

  // Null once the window is destroyed.
  HWND hwnd() const { return hwnd_; }

  // The window owns the view from here on and tells it its client area at once.
  void attach_view(std::unique_ptr<WebView> view);
  // Shows the window as configured: visible or not, maximized, focused.
  void show();
  // Closes the web view, then destroys the window.
  void destroy();

 protected:
  double scale_factor_impl() const override;
  PhysicalSize inner_size_impl() const override;
  PhysicalSize outer_size_impl() const override;
  PhysicalPosition inner_position_impl() const override;
  PhysicalPosition outer_position_impl() const override;
  std::string title_impl() const override;
  bool is_maximized_impl() const override;
  bool is_minimized_impl() const override;
  bool is_fullscreen_impl() const override { return fullscreen_; }
  bool is_focused_impl() const override;
  bool is_visible_impl() const override;
  bool is_decorated_impl() const override { return decorated_; }
  bool is_resizable_impl() const override;
  std::optional<Monitor> current_monitor_impl() const override;
  std::optional<Monitor> primary_monitor_impl() const override;
  std::vector<Monitor> available_monitors_impl() const override;
  PhysicalPosition cursor_position_impl() const override;
  Status set_size_impl(PhysicalSize size) override;
  Status set_position_impl(PhysicalPosition position) override;
  Status start_dragging_impl() override;
  void set_maximized_impl(bool maximized) override;

 private:
  Win32Window(const WindowSettings& settings, DestroyedFn on_destroyed);
  static LRESULT CALLBACK window_proc(HWND hwnd, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle(UINT message, WPARAM wparam, LPARAM lparam);
  void close_view();
  void extend_frame();
  UINT dpi() const;

  HWND hwnd_ = nullptr;
  std::unique_ptr<WebView> view_;
  // Hidden while the window is minimized.
  bool view_hidden_ = false;
  DestroyedFn on_destroyed_;
  bool decorated_;
  bool transparent_;
  bool shadow_;
  bool resizable_;
  bool fullscreen_;
  bool focus_;
  bool visible_;
  bool maximized_;
  bool always_on_bottom_;
  std::optional<double> min_width_, min_height_, max_width_, max_height_;
  HBRUSH background_ = nullptr;
  HICON small_icon_ = nullptr;
};

}  // namespace veltrane::shell::win32
