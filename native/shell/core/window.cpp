#include "core/window.hpp"

namespace veltrane::shell {

Status Window::set_size(PhysicalSize size) {
  if (size.width < 1 || size.height < 1 || size.width > kMaxWindowExtent || size.height > kMaxWindowExtent)
    return fail("invalid window size: " + std::to_string(size.width) + "x" + std::to_string(size.height));
  return set_size_impl(size);
}

Status Window::set_position(PhysicalPosition position) {
  if (position.x < -kMaxWindowExtent || position.y < -kMaxWindowExtent || position.x > kMaxWindowExtent ||
      position.y > kMaxWindowExtent)
    return fail("invalid window position: " + std::to_string(position.x) + "," + std::to_string(position.y));
  return set_position_impl(position);
}

Status Window::toggle_maximize() {
  const bool maximized = is_maximized();
  if (!maximized && !traits_.maximizable) return {};
  set_maximized_impl(!maximized);
  return {};
}

}  // namespace veltrane::shell
