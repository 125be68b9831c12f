#pragma once
// The WebKitGTK implementation of gtk::WebView (web_view.hpp): the page served from the
// embedded assets under the backend's origin, a URI scheme of our own, the shell's scripts
// injected into the top document, and the command channel over WebKit's script messages,
// keyed per window. What it may load is webkit_policy.cpp's.

#include <webkit2/webkit2.h>

#include <memory>
#include <string>

#include <veltrane/config.hpp>
#include <veltrane/result.hpp>

#include "core/load_policy.hpp"
#include "linux/web_view.hpp"

namespace veltrane::shell::gtk {

class WebKitShellView final : public WebView {
 public:
  // The view of the window `settings` describes in `parent`, loading its page.
  static Result<std::unique_ptr<WebKitShellView>> create(GtkWindow* parent, Shell& shell,
                                                         const WindowSettings& settings);

  WebKitShellView(const WebKitShellView&) = delete;
  WebKitShellView& operator=(const WebKitShellView&) = delete;

  GtkWidget* widget() const override { return GTK_WIDGET(view_); }
  void close() override { view_ = nullptr; }

 private:
  WebKitShellView(Shell& shell, const WindowSettings& settings, std::string key);

  // create()'s steps, in the order make() takes them.
  Status make(GtkWindow* parent, const WindowSettings& s);
  Status add_channel(WebKitUserContentManager* content);
  void apply_settings(const WindowSettings& s);
  void follow_page();
  void load(const WindowSettings& s);

  std::string answer(JSCValue* posted) const;
  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* posted, WebKitScriptMessageReply* reply,
                                    gpointer self);
  static void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self);
  static void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self);

  Shell& shell_;
  std::string label_;
  WindowOrigins origins_;
  // Carried by every message of the top document's entry point (linux/webkit-bridge.js).
  std::string key_;
  // The parent's child, which the parent destroys; null once closed.
  WebKitWebView* view_ = nullptr;
  // The address of the document the page's scripts run in. The view's own URI turns to
  // the target of a load as soon as the load starts, while the old page still runs.
  std::string page_uri_;
};

// Keeps the view's top document on the window's origins (a refused one that commits gives
// way to `start_url`), its frames on the application's, and opens no window
// (webkit_policy.cpp).
void enforce_load_policy(WebKitWebView* view, const WindowOrigins& origins, const std::string& start_url);
// Every download of the context's views is cancelled before it has a destination.
void refuse_downloads(WebKitWebContext* web_context);

}  // namespace veltrane::shell::gtk
