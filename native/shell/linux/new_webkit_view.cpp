#include "linux/webkit_view.hpp"

namespace veltrane::shell::gtk {

GtkWidget* new_webkit_view(WebKitWebContext* web_context, WebKitUserContentManager* content) {
  return GTK_WIDGET(
      g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context, "user-content-manager", content, nullptr));
}

}  // namespace veltrane::shell::gtk
