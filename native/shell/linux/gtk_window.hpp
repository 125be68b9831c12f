#pragma once
// A toplevel GTK window of the shell: made from its settings, and seen by the
// platform-neutral code as a Window (geometry, monitors, moving and maximising).

#include <gtk/gtk.h>

#include <optional>

#include <veltrane/app_context.hpp>
#include <veltrane/result.hpp>

#include "core/window.hpp"
#include "linux/glib_ref.hpp"

namespace veltrane::shell::gtk {

// The pointer press a move drag starts from.
struct Press {
  guint button;
  double x_root;
  double y_root;
  guint32 time;
};

class GtkShellWindow final : public Window {
 public:
  explicit GtkShellWindow(const WindowSettings& s);

  // Null once the toplevel is destroyed.
  GtkWindow* window = nullptr;
  std::optional<Press> last_press;
  // The press start_dragging accepted, until the pointer moves past the drag threshold
  // with the button held (the move drag begins) or without it.
  std::optional<Press> pending_drag;

  // Keeps the presses that reach `child` (the web view) for start_dragging and follows the
  // pointer for a pending drag; the page still gets every event.
  void watch_presses(GtkWidget* child);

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
  GdkWindowState state() const;
};

// A new toplevel with the configured title, size, size hints, position, stacking,
// transparency and the context's icon; not shown yet.
Result<ToplevelRef> new_toplevel(const WindowSettings& s, const AppContext& context);

}  // namespace veltrane::shell::gtk
