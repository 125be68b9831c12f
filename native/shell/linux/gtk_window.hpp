#pragma once
// A toplevel GTK window of the shell and the web view it hosts, seen by the
// platform-neutral code as a Window (geometry, monitors, moving and maximising).

#include <gtk/gtk.h>

#include <functional>
#include <memory>
#include <optional>

#include <veltrane/app_context.hpp>
#include <veltrane/config.hpp>
#include <veltrane/result.hpp>

#include "core/window.hpp"
#include "linux/web_view.hpp"

namespace veltrane::shell::gtk {

class GtkShellWindow final : public Window {
 public:
  // Runs while the window is being destroyed, after its web view was closed.
  using DestroyedFn = std::function<void(GtkShellWindow&)>;

  // The window as configured (title, size, size hints, position, stacking, transparency,
  // file drops), still hidden. `icon` (RGBA) becomes its icon when given.
  static Result<std::unique_ptr<GtkShellWindow>> create(const WindowSettings& settings, const Image* icon,
                                                        DestroyedFn on_destroyed);
  ~GtkShellWindow() override;

  // Null once the window is destroyed.
  GtkWindow* gtk_window() const { return window_; }

  // The window owns the view from here on, keeps the presses that reach it for
  // start_dragging and follows the pointer for a pending drag; the page still gets every event.
  void attach_view(std::unique_ptr<WebView> view);
  // Shows the window as configured: visible or not, maximized, fullscreen, focused.
  void show();
  // Destroys the window, and its web view with it.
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
  bool is_fullscreen_impl() const override;
  bool is_focused_impl() const override;
  bool is_visible_impl() const override;
  bool is_decorated_impl() const override;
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
  // The pointer press a move drag starts from.
  struct Press {
    guint button;
    double x_root;
    double y_root;
    guint32 time;
  };

  GtkShellWindow(const WindowSettings& settings, DestroyedFn on_destroyed);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  GdkWindowState state() const;

  GtkWindow* window_ = nullptr;
  // Kept until the window object goes: WebKit may still call into it while GTK destroys
  // the view's widget after the window's "destroy" handlers.
  std::unique_ptr<WebView> view_;
  DestroyedFn on_destroyed_;
  std::optional<Press> last_press_;
  // The press start_dragging accepted, until the pointer moves past the drag threshold
  // with the button held (the move drag begins) or without it.
  std::optional<Press> pending_drag_;
  bool visible_;
  bool focus_;
  bool maximized_;
  bool fullscreen_;
};

}  // namespace veltrane::shell::gtk
