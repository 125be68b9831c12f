#pragma once
// The web view of one shell window: the application's page under a URI scheme of our own,
// the scripts injected at document start, and the command channel over WebKit's script
// messages, keyed per window.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>
#include <string_view>

#include <veltrane/config.hpp>
#include <veltrane/result.hpp>

namespace veltrane::shell {
class Shell;
}

namespace veltrane::shell::gtk {

// WebKit cannot serve http itself, so the embedded page lives under a URI scheme of our
// own with a fixed host.
inline constexpr std::string_view kAppScheme = "veltrane";
inline constexpr std::string_view kAppOrigin = "veltrane://localhost";

// Whether the address is on the application's own origin.
bool of_app_origin(std::string_view uri);

class WebKitShellView {
 public:
  // The view of the window `s` describes, with its settings, background and load policy,
  // not loaded yet. The view is floating: the container it is added to owns it.
  static Result<std::unique_ptr<WebKitShellView>> create(Shell& shell, const WindowSettings& s);

  WebKitShellView(const WebKitShellView&) = delete;
  WebKitShellView& operator=(const WebKitShellView&) = delete;

  GtkWidget* widget() const { return GTK_WIDGET(view); }
  // Starts loading the configured page: the application's own under its scheme, or the
  // configured address.
  void load(const WindowSettings& s);
  // The window is gone; messages that still arrive are refused.
  void closed() { view = nullptr; }

  Shell& shell;
  const std::string label;
  // Null once the window is gone.
  WebKitWebView* view = nullptr;
  // The address of the document the page's scripts run in. The view's own URI turns to
  // the target of a load as soon as the load starts, while the old page still runs.
  std::string page_uri;
  // Carried by every message of the top document's entry point (linux/channel-key.js).
  std::string channel_key;

 private:
  WebKitShellView(Shell& shell, std::string label) : shell(shell), label(std::move(label)) {}
};

// The WebKit view itself, with the context and content manager it uses; null when WebKit
// cannot make one. Alone in new_webkit_view.cpp, so that a test build can link a file of
// its own in its place.
GtkWidget* new_webkit_view(WebKitWebContext* web_context, WebKitUserContentManager* content);
// What the view loads, and the page address it keeps for the channel (webkit_policy.cpp).
void enforce_load_policy(WebKitShellView& view);
// Every download of the context's views is cancelled before it has a destination.
void refuse_downloads(WebKitWebContext* web_context);

}  // namespace veltrane::shell::gtk
