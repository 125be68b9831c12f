#pragma once
// The web view inside one GTK window, as the window and the loop see it. The window owns
// it and tells it when the window goes.

#include <gtk/gtk.h>

#include <memory>

#include <veltrane/config.hpp>
#include <veltrane/result.hpp>

namespace veltrane::shell {

class Shell;

namespace gtk {

class WebView {
 public:
  virtual ~WebView() = default;

  // The view's widget, a child of its parent; null once closed.
  virtual GtkWidget* widget() const = 0;
  // The parent is being destroyed, and the widget with it; nothing reaches the shell after
  // it.
  virtual void close() = 0;
};

// Creates the web view in `parent` for the configured window `settings` and starts loading
// its page.
Result<std::unique_ptr<WebView>> create_web_view(GtkWindow* parent, Shell& shell, const WindowSettings& settings);

}  // namespace gtk
}  // namespace veltrane::shell
