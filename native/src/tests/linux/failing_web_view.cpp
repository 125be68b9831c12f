// Test build: WebKit makes no view, so creating the first window fails.
#include "linux/webkit_view.hpp"

namespace veltrane::shell::gtk {

GtkWidget* new_webkit_view(WebKitWebContext*, WebKitUserContentManager*) { return nullptr; }

}  // namespace veltrane::shell::gtk
