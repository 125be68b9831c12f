#pragma once
// A window of the shell as the platform-neutral code sees it. The public methods keep
// the checks and the values that come from the configuration; a platform backend
// implements the protected *_impl methods.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <veltrane/result.hpp>

namespace veltrane::shell {

struct PhysicalSize {
  std::int64_t width = 0;
  std::int64_t height = 0;
};

struct PhysicalPosition {
  std::int64_t x = 0;
  std::int64_t y = 0;
};

struct Monitor {
  std::string name;
  PhysicalSize size;
  PhysicalPosition position;
  double scale_factor = 1.0;
  PhysicalPosition work_area_position;
  PhysicalSize work_area_size;
};

// What the configuration fixes and the window never changes.
struct WindowTraits {
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
};

// Sizes beyond this are refused before they reach the platform.
inline constexpr std::int64_t kMaxWindowExtent = 32767;

class Window {
 public:
  Window(std::string label, WindowTraits traits) : label_(std::move(label)), traits_(traits) {}
  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  const std::string& label() const { return label_; }

  double scale_factor() const { return scale_factor_impl(); }
  PhysicalSize inner_size() const { return inner_size_impl(); }
  PhysicalSize outer_size() const { return outer_size_impl(); }
  PhysicalPosition inner_position() const { return inner_position_impl(); }
  PhysicalPosition outer_position() const { return outer_position_impl(); }
  std::string title() const { return title_impl(); }
  bool is_maximized() const { return is_maximized_impl(); }
  bool is_minimized() const { return is_minimized_impl(); }
  bool is_fullscreen() const { return is_fullscreen_impl(); }
  bool is_focused() const { return is_focused_impl(); }
  bool is_visible() const { return is_visible_impl(); }
  bool is_decorated() const { return is_decorated_impl(); }
  bool is_resizable() const { return is_resizable_impl(); }
  bool is_maximizable() const { return traits_.maximizable; }
  bool is_minimizable() const { return traits_.minimizable; }
  bool is_closable() const { return traits_.closable; }
  std::optional<Monitor> current_monitor() const { return current_monitor_impl(); }
  std::optional<Monitor> primary_monitor() const { return primary_monitor_impl(); }
  std::vector<Monitor> available_monitors() const { return available_monitors_impl(); }
  PhysicalPosition cursor_position() const { return cursor_position_impl(); }

  Status set_size(PhysicalSize size);
  Status set_position(PhysicalPosition position);
  Status start_dragging() { return start_dragging_impl(); }
  Status toggle_maximize();

 protected:
  virtual double scale_factor_impl() const = 0;
  virtual PhysicalSize inner_size_impl() const = 0;
  virtual PhysicalSize outer_size_impl() const = 0;
  virtual PhysicalPosition inner_position_impl() const = 0;
  virtual PhysicalPosition outer_position_impl() const = 0;
  virtual std::string title_impl() const = 0;
  virtual bool is_maximized_impl() const = 0;
  virtual bool is_minimized_impl() const = 0;
  virtual bool is_fullscreen_impl() const = 0;
  virtual bool is_focused_impl() const = 0;
  virtual bool is_visible_impl() const = 0;
  virtual bool is_decorated_impl() const = 0;
  virtual bool is_resizable_impl() const = 0;
  virtual std::optional<Monitor> current_monitor_impl() const = 0;
  virtual std::optional<Monitor> primary_monitor_impl() const = 0;
  virtual std::vector<Monitor> available_monitors_impl() const = 0;
  virtual PhysicalPosition cursor_position_impl() const = 0;
  virtual Status set_size_impl(PhysicalSize size) = 0;
  virtual Status set_position_impl(PhysicalPosition position) = 0;
  // Needs the pointer press that started the drag; fails when there is none.
  virtual Status start_dragging_impl() = 0;
  virtual void set_maximized_impl(bool maximized) = 0;

 private:
  std::string label_;
  WindowTraits traits_;
};

}  // namespace veltrane::shell
