// Test build: no window gets a web view, so creating the first window fails.
#include "linux/web_view.hpp"

namespace veltrane::shell::gtk {

Result<std::unique_ptr<WebView>> create_web_view(GtkWindow*, Shell&, const WindowSettings& settings) {
  return fail("cannot create the web view of window " + settings.label);
}

}  // namespace veltrane::shell::gtk
