#include "linux/webkit_view.hpp"

#include <sys/random.h>

#include <cerrno>
#include <optional>
#include <string_view>
#include <vector>

#include "core/channel_key.hpp"
#include "core/origin.hpp"
#include "core/shell.hpp"
#include "linux/glib_ref.hpp"

namespace veltrane::shell::gtk {
namespace {

// The name under which the page's entry point (webkit-bridge.js) posts its messages.
constexpr const char* kHandlerName = "veltrane";

using UserScriptRef = Ref<WebKitUserScript, webkit_user_script_unref>;

std::optional<std::string> random_key() {
  ChannelKeyBits bits;
  std::size_t done = 0;
  while (done < bits.size()) {
    ssize_t n = getrandom(bits.data() + done, bits.size() - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  return channel_key(bits);
}

// The message inside {key, message} when the key is the window's; nothing otherwise.
ObjectRef<JSCValue> keyed_message(JSCValue* value, const std::string& key) {
  if (!jsc_value_is_object(value) || jsc_value_is_array(value)) return {};
  ObjectRef<JSCValue> given(jsc_value_object_get_property(value, "key"));
  bool match = false;
  if (jsc_value_is_string(given.get())) {
    BytesRef bytes(jsc_value_to_string_as_bytes(given.get()));
    gsize size = 0;
    const void* data = bytes ? g_bytes_get_data(bytes.get(), &size) : nullptr;
    match = data && std::string_view(static_cast<const char*>(data), size) == key;
  }
  return ObjectRef<JSCValue>(match ? jsc_value_object_get_property(value, "message") : nullptr);
}

// The documents the shell's scripts go into: those of the origins the window may show.
// WebKit's patterns ("scheme://host/path") have no port: a start page's host matches on
// any port, where the load policy lets no document of another port in.
std::vector<std::string> script_patterns(const WindowOrigins& origins) {
  const auto pattern = [](std::string_view origin) {
    const auto host = origin.find("://");
    const auto port = origin.find(':', host == std::string_view::npos ? 0 : host + 3);
    return std::string(origin.substr(0, port)) + "/*";
  };
  std::vector<std::string> patterns{pattern(origins.app)};
  if (origins.start != origins.app) patterns.push_back(pattern(origins.start));
  return patterns;
}

// Into the top document, at document start.
void add_page_scripts(WebKitUserContentManager* ucm, const std::vector<PageScript>& scripts,
                      const WindowOrigins& origins) {
  const std::vector<std::string> patterns = script_patterns(origins);
  std::vector<const gchar*> allow;
  for (const std::string& p : patterns) allow.push_back(p.c_str());
  allow.push_back(nullptr);
  for (const PageScript& page_script : scripts) {
    UserScriptRef script(webkit_user_script_new(page_script.source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr));
    webkit_user_content_manager_add_script(ucm, script.get());
  }
}

void free_vector(gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse r;
  if (!uri || !is_app_origin(uri, shell->app_origin())) {
    const std::string text = std::string("not found: ") + (uri ? uri : "");
    r.status = 404;
    r.mime = "text/plain; charset=utf-8";
    r.body.assign(text.begin(), text.end());
  } else {
    const char* path = webkit_uri_scheme_request_get_path(request);
    r = shell->serve(path ? path : "/");
  }
  auto* body = new std::vector<std::uint8_t>(std::move(r.body));
  const gsize size = body->size();
  BytesRef bytes(g_bytes_new_with_free_func(body->data(), size, free_vector, body));
  ObjectRef<GInputStream> stream(g_memory_input_stream_new_from_bytes(bytes.get()));
  ObjectRef<WebKitURISchemeResponse> response(webkit_uri_scheme_response_new(stream.get(), size));
  webkit_uri_scheme_response_set_status(response.get(), r.status, r.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response.get(), r.mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response.get());
}

// WebKit cannot serve http itself: the backend's origin has a URI scheme of our own,
// answered from the embedded assets.
ObjectRef<WebKitWebContext> new_web_context(Shell& shell, const std::string& app_origin) {
  ObjectRef<WebKitWebContext> web_context(webkit_web_context_new());
  const std::string scheme = app_origin.substr(0, app_origin.find(':'));
  webkit_web_context_register_uri_scheme(web_context.get(), scheme.c_str(), on_scheme_request, &shell, nullptr);
  refuse_downloads(web_context.get());
  return web_context;
}

}  // namespace

Result<std::unique_ptr<WebKitShellView>> WebKitShellView::create(GtkWindow* parent, Shell& shell,
                                                                 const WindowSettings& settings) {
  auto key = random_key();
  if (!key) return fail("cannot make the command channel's key of window " + settings.label);
  std::unique_ptr<WebKitShellView> view(new WebKitShellView(shell, settings, std::move(*key)));
  if (auto made = view->make(parent, settings); !made) return fail(made.error());
  return view;
}

WebKitShellView::WebKitShellView(Shell& shell, const WindowSettings& settings, std::string key)
    : shell_(shell),
      label_(settings.label),
      origins_(window_origins(shell.app_origin(), settings)),
      key_(std::move(key)) {}

// The context with our scheme, the scripts and the channel, the view with its settings and
// load policy; then into the parent, and the page.
Status WebKitShellView::make(GtkWindow* parent, const WindowSettings& s) {
  ObjectRef<WebKitWebContext> web_context = new_web_context(shell_, origins_.app);
  ObjectRef<WebKitUserContentManager> content(webkit_user_content_manager_new());
  if (auto added = add_channel(content.get()); !added) return added;
  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context.get(),
                                              "user-content-manager", content.get(), nullptr));
  if (!widget) return fail("cannot create the web view of window " + label_);
  view_ = WEBKIT_WEB_VIEW(widget);
  apply_settings(s);
  enforce_load_policy(view_, origins_, start_url(origins_.app, s));
  follow_page();
  // Floating until here: the parent owns it.
  gtk_container_add(GTK_CONTAINER(parent), widget);
  // The window takes dropped files itself: the view would navigate to a dropped file.
  if (s.drag_drop_enabled) gtk_drag_dest_unset(widget);
  load(s);
  return {};
}

// The shell's scripts, the bridge with this window's key, and the handler it posts to.
Status WebKitShellView::add_channel(WebKitUserContentManager* content) {
  add_page_scripts(content, keyed_page_scripts(shell_.page_scripts(), key_), origins_);
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(content, kHandlerName, nullptr))
    return fail("cannot register the command channel of window " + label_);
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect(content, signal.c_str(), G_CALLBACK(on_script_message), this);
  return {};
}

void WebKitShellView::apply_settings(const WindowSettings& s) {
  WebKitSettings* settings = webkit_web_view_get_settings(view_);
  webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(false));
  if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
  // WebKitGTK has no built-in page-zoom keys, so zoom_hotkeys_enabled off needs nothing.

  if (s.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view_, &clear);
  } else if (s.background_color) {
    const auto& c = *s.background_color;
    const GdkRGBA color{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view_, &color);
  }
}

// The address the channel takes for the page: the committed document's, and its own
// same-document changes.
void WebKitShellView::follow_page() {
  g_signal_connect(view_, "load-changed", G_CALLBACK(on_load_changed), this);
  g_signal_connect(view_, "notify::uri", G_CALLBACK(on_uri_changed), this);
}

// The application's own page under its scheme, or the configured address.
void WebKitShellView::load(const WindowSettings& s) {
  webkit_web_view_load_uri(view_, start_url(origins_.app, s).c_str());
}

std::string WebKitShellView::answer(JSCValue* posted) const {
  if (!view_) return Channel::encode(fail("the window is closed"));
  ObjectRef<JSCValue> value = keyed_message(posted, key_);
  // A frame posting to its own handler: it may be of any origin, a sandboxed one (null)
  // included, so it is never taken for the window's page.
  if (!value) return Channel::encode(fail("refused: the message does not come from the window's page"));
  if (!jsc_value_is_string(value.get())) return Channel::malformed("not a string");
  // As bytes: a text with a NUL character must not be cut short.
  BytesRef bytes(jsc_value_to_string_as_bytes(value.get()));
  gsize size = 0;
  const char* data = bytes ? static_cast<const char*>(g_bytes_get_data(bytes.get(), &size)) : "";
  return shell_.handle_message(std::string_view(data ? data : "", size), Caller{label_, label_, page_uri_});
}

gboolean WebKitShellView::on_script_message(WebKitUserContentManager*, JSCValue* posted,
                                            WebKitScriptMessageReply* reply, gpointer self) {
  const std::string answer = static_cast<WebKitShellView*>(self)->answer(posted);
  BytesRef out(g_bytes_new(answer.data(), answer.size()));
  ObjectRef<JSCValue> result(jsc_value_new_string_from_bytes(jsc_value_get_context(posted), out.get()));
  webkit_script_message_reply_return_value(reply, result.get());
  return TRUE;
}

void WebKitShellView::on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer self) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<WebKitShellView*>(self)->page_uri_ = uri ? uri : "";
}

// Same-document navigations (history.pushState, fragments) change the address without a
// load; they never change the origin.
void WebKitShellView::on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer self) {
  std::string& page_uri = static_cast<WebKitShellView*>(self)->page_uri_;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && !page_uri.empty() && origin_of(uri) == origin_of(page_uri)) page_uri = uri;
}

Result<std::unique_ptr<WebView>> create_web_view(GtkWindow* parent, Shell& shell, const WindowSettings& settings) {
  auto view = WebKitShellView::create(parent, shell, settings);
  if (!view) return fail(view.error());
  return std::unique_ptr<WebView>(std::move(view).value());
}

}  // namespace veltrane::shell::gtk
