#include "x11_clock.hpp"

#include <gdk/gdkx.h>

namespace veltrane::shell::testing {

guint32 x11_server_time() {
  static GdkWindow* const clock = [] {
    GdkWindowAttr attributes{};
    attributes.wclass = GDK_INPUT_ONLY;
    attributes.window_type = GDK_WINDOW_TOPLEVEL;
    attributes.width = attributes.height = 1;
    // gdk_x11_get_server_time changes a property and waits for the server's notice of it.
    attributes.event_mask = GDK_PROPERTY_CHANGE_MASK;
    return gdk_window_new(nullptr, &attributes, 0);
  }();
  return gdk_x11_get_server_time(clock);
}

}  // namespace veltrane::shell::testing
