#include "linux/gtk_backend.hpp"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <sys/random.h>

#include <cerrno>
#include <cmath>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "core/origin.hpp"
#include "core/shell.hpp"
#include "core/window.hpp"
#include "linux/display_backend.hpp"
#include "shell_scripts.hpp"

namespace veltrane::shell::gtk {
namespace {

// The name under which the page's entry point (webkit-bridge.js) posts its messages.
constexpr const char* kHandlerName = "veltrane";

// WebKit cannot serve http itself, so the embedded page lives under a URI scheme of our
// own with a fixed host.
constexpr std::string_view kAppScheme = "veltrane";
constexpr std::string_view kAppOrigin = "veltrane://localhost";

bool is_app_origin(std::string_view uri) { return shell::is_app_origin(uri, kAppOrigin); }

std::int64_t scaled(double logical, double scale) {
  return static_cast<std::int64_t>(std::llround(logical * scale));
}

int unscaled(std::int64_t physical, double scale) {
  return static_cast<int>(std::llround(static_cast<double>(physical) / scale));
}

Monitor monitor_of(GdkMonitor* m) {
  Monitor out;
  const double scale = gdk_monitor_get_scale_factor(m);
  const char* model = gdk_monitor_get_model(m);
  out.name = model ? model : "";
  GdkRectangle g, w;
  gdk_monitor_get_geometry(m, &g);
  gdk_monitor_get_workarea(m, &w);
  out.scale_factor = scale;
  out.position = {scaled(g.x, scale), scaled(g.y, scale)};
  out.size = {scaled(g.width, scale), scaled(g.height, scale)};
  out.work_area_position = {scaled(w.x, scale), scaled(w.y, scale)};
  out.work_area_size = {scaled(w.width, scale), scaled(w.height, scale)};
  return out;
}

struct Press {
  guint button;
  double x_root;
  double y_root;
  guint32 time;
};

class GtkShellWindow final : public Window {
 public:
  GtkShellWindow(const WindowSettings& s)
      : Window(s.label, WindowTraits{s.maximizable, s.minimizable, s.closable}) {}

  GtkWindow* window = nullptr;
  WebKitWebView* view = nullptr;
  std::optional<Press> last_press;
  // The address of the document the page's scripts run in. The view's own URI turns to
  // the target of a load as soon as the load starts, while the old page still runs.
  std::string page_uri;
  // Carried by every message of the top document's entry point (linux/channel-key.js).
  std::string channel_key;

 protected:
  double scale_factor_impl() const override {
    return gtk_widget_get_scale_factor(GTK_WIDGET(window));
  }
  PhysicalSize inner_size_impl() const override {
    int w = 0, h = 0;
    gtk_window_get_size(window, &w, &h);
    const double s = scale_factor_impl();
    return {scaled(w, s), scaled(h, s)};
  }
  PhysicalSize outer_size_impl() const override {
    const double s = scale_factor_impl();
    if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window))) {
      GdkRectangle r;
      gdk_window_get_frame_extents(gw, &r);
      return {scaled(r.width, s), scaled(r.height, s)};
    }
    return inner_size_impl();
  }
  PhysicalPosition inner_position_impl() const override {
    const double s = scale_factor_impl();
    int x = 0, y = 0;
    if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window)))
      gdk_window_get_origin(gw, &x, &y);
    else
      gtk_window_get_position(window, &x, &y);
    return {scaled(x, s), scaled(y, s)};
  }
  PhysicalPosition outer_position_impl() const override {
    const double s = scale_factor_impl();
    if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window))) {
      GdkRectangle r;
      gdk_window_get_frame_extents(gw, &r);
      return {scaled(r.x, s), scaled(r.y, s)};
    }
    int x = 0, y = 0;
    gtk_window_get_position(window, &x, &y);
    return {scaled(x, s), scaled(y, s)};
  }
  std::string title_impl() const override {
    const char* t = gtk_window_get_title(window);
    return t ? t : "";
  }
  GdkWindowState state() const {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
    return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
  }
  bool is_maximized_impl() const override { return gtk_window_is_maximized(window); }
  bool is_minimized_impl() const override { return state() & GDK_WINDOW_STATE_ICONIFIED; }
  bool is_fullscreen_impl() const override { return state() & GDK_WINDOW_STATE_FULLSCREEN; }
  bool is_focused_impl() const override { return gtk_window_is_active(window); }
  bool is_visible_impl() const override { return gtk_widget_get_visible(GTK_WIDGET(window)); }
  bool is_decorated_impl() const override { return gtk_window_get_decorated(window); }
  bool is_resizable_impl() const override { return gtk_window_get_resizable(window); }

  std::optional<Monitor> current_monitor_impl() const override {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
    GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
    if (!m) return primary_monitor_impl();
    return monitor_of(m);
  }
  std::optional<Monitor> primary_monitor_impl() const override {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkMonitor* m = gdk_display_get_primary_monitor(display);
    // X servers without RandR outputs name no primary monitor: take the first.
    if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
    if (!m) return std::nullopt;
    return monitor_of(m);
  }
  std::vector<Monitor> available_monitors_impl() const override {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    std::vector<Monitor> out;
    const int n = gdk_display_get_n_monitors(display);
    for (int i = 0; i < n; ++i) out.push_back(monitor_of(gdk_display_get_monitor(display, i)));
    return out;
  }
  PhysicalPosition cursor_position_impl() const override {
    GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
    GdkSeat* seat = gdk_display_get_default_seat(display);
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    int x = 0, y = 0;
    if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
    const double s = scale_factor_impl();
    return {scaled(x, s), scaled(y, s)};
  }

  Status set_size_impl(PhysicalSize size) override {
    const double s = scale_factor_impl();
    gtk_window_resize(window, std::max(1, unscaled(size.width, s)),
                      std::max(1, unscaled(size.height, s)));
    return {};
  }
  Status set_position_impl(PhysicalPosition p) override {
    const double s = scale_factor_impl();
    gtk_window_move(window, unscaled(p.x, s), unscaled(p.y, s));
    return {};
  }
  Status start_dragging_impl() override {
    if (!last_press) return fail("start_dragging needs a pointer press on the window");
    // The command comes from the page after the press went through the web process. A
    // quick click is over by then: a move drag begun now would hold the pointer and take
    // the next press (the second one of a double click) for itself. Ask the server, which
    // knows of a release that is still queued here.
    if (last_press->button >= 1 && last_press->button <= 5) {
      GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window));
      GdkSeat* seat = gw ? gdk_display_get_default_seat(gdk_window_get_display(gw)) : nullptr;
      GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
      GdkModifierType mask = GdkModifierType(0);
      if (pointer) gdk_window_get_device_position(gw, pointer, nullptr, nullptr, &mask);
      if (pointer && !(mask & (GDK_BUTTON1_MASK << (last_press->button - 1))))
        return fail("start_dragging needs a pointer press on the window that is still held");
    }
    gtk_window_begin_move_drag(window, static_cast<gint>(last_press->button),
                               static_cast<gint>(last_press->x_root),
                               static_cast<gint>(last_press->y_root), last_press->time);
    return {};
  }
  void set_maximized_impl(bool maximized) override {
    if (maximized)
      gtk_window_maximize(window);
    else
      gtk_window_unmaximize(window);
  }
};

struct LoopState {
  Shell* shell = nullptr;
  std::vector<std::unique_ptr<GtkShellWindow>> windows;
  int open_windows = 0;
  std::optional<std::string> error;
};

// --- signal handlers -------------------------------------------------------------

gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer data) {
  auto* w = static_cast<GtkShellWindow*>(data);
  if (event->type == GDK_BUTTON_PRESS)
    w->last_press = Press{event->button, event->x_root, event->y_root, event->time};
  return FALSE;  // the page still gets the press
}

gboolean on_transparent_draw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

bool allowed_subframe(const char* uri) {
  if (!uri) return false;
  const std::string_view u(uri);
  // about:blank and about:srcdoc take their parent's origin, or a null one when the frame
  // is sandboxed; such a frame cannot reach the channel as the page (on_script_message).
  return is_app_origin(u) || u == "about:blank" || u == "about:srcdoc";
}

// Nothing in the product downloads and the capability set grants no such thing, yet WebKit
// would save a download into the user's folder unasked, over a file of the same name. So
// a response that asks to be saved is not taken, and any other download is cancelled
// before it has a destination.
bool is_attachment(WebKitURIResponse* response) {
  SoupMessageHeaders* headers = webkit_uri_response_get_http_headers(response);
  const char* value = headers ? soup_message_headers_get_one(headers, "Content-Disposition") : nullptr;
  if (!value) return false;
  // The disposition type, before any parameter, as WebKit reads it.
  std::string_view type(value);
  type = type.substr(0, type.find(';'));
  while (!type.empty() && g_ascii_isspace(type.front())) type.remove_prefix(1);
  while (!type.empty() && g_ascii_isspace(type.back())) type.remove_suffix(1);
  return type.size() == 10 && g_ascii_strncasecmp(type.data(), "attachment", 10) == 0;
}

void on_download_started(WebKitWebContext*, WebKitDownload* download, gpointer) {
  webkit_download_cancel(download);
}

// The channel tells the top document's entry point from a frame's own handler (by the
// channel key), but neither a frame that uses the entry point nor one top document from
// the next. So what could post as if it were the application's own page is not loaded:
// a frame of another origin inside the page, and a page of another origin that would
// load the application's page in its place or go back to it (its last messages could
// reach the channel after that page has taken over).
bool may_replace_page(const GtkShellWindow& w, const char* uri) {
  return !(uri && is_app_origin(uri)) || w.page_uri.empty() || is_app_origin(w.page_uri);
}

gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type, gpointer data) {
  auto* w = static_cast<GtkShellWindow*>(data);
  // A page shown again from the back/forward cache gets no response to refuse: its
  // navigation is refused.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    if (may_replace_page(*w, webkit_uri_request_get_uri(webkit_navigation_action_get_request(action))))
      return FALSE;
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
  const char* uri = webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
  bool allowed;
  if (is_attachment(webkit_response_policy_decision_get_response(response)))
    allowed = false;
  else if (webkit_response_policy_decision_is_main_frame_main_resource(response))
    allowed = may_replace_page(*w, uri);
  else
    allowed = allowed_subframe(uri);
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
  if (event != WEBKIT_LOAD_COMMITTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  static_cast<GtkShellWindow*>(data)->page_uri = uri ? uri : "";
}

// Same-document navigations (history.pushState, fragments) change the address without a
// load; they never change the origin.
void on_uri_changed(WebKitWebView* view, GParamSpec*, gpointer data) {
  auto* w = static_cast<GtkShellWindow*>(data);
  const char* uri = webkit_web_view_get_uri(view);
  if (uri && !w->page_uri.empty() && origin_of(uri) == origin_of(w->page_uri)) w->page_uri = uri;
}

// The message inside {key, message} when the key is the window's; nothing otherwise.
JSCValue* keyed_message(JSCValue* value, const std::string& key) {
  if (!jsc_value_is_object(value) || jsc_value_is_array(value)) return nullptr;
  JSCValue* given = jsc_value_object_get_property(value, "key");
  bool match = false;
  if (jsc_value_is_string(given)) {
    GBytes* bytes = jsc_value_to_string_as_bytes(given);
    gsize size = 0;
    const void* data = bytes ? g_bytes_get_data(bytes, &size) : nullptr;
    match = data && std::string_view(static_cast<const char*>(data), size) == key;
    if (bytes) g_bytes_unref(bytes);
  }
  g_object_unref(given);
  return match ? jsc_value_object_get_property(value, "message") : nullptr;
}

gboolean on_script_message(WebKitUserContentManager*, JSCValue* posted,
                           WebKitScriptMessageReply* reply, gpointer data) {
  auto* ctx = static_cast<std::pair<LoopState*, GtkShellWindow*>*>(data);
  GtkShellWindow* w = ctx->second;
  std::string answer;
  JSCValue* value = w->view ? keyed_message(posted, w->channel_key) : nullptr;
  if (!w->view) {
    answer = Channel::encode(Reply::fail("the window is closed"));
  } else if (!value) {
    // A frame posting to its own handler: it may be of any origin, a sandboxed one (null)
    // included, so it is never taken for the window's page.
    answer = Channel::encode(Reply::fail("refused: the message does not come from the window's page"));
  } else if (!jsc_value_is_string(value)) {
    answer = Channel::malformed("not a string");
  } else {
    // As bytes: a text with a NUL character must not be cut short.
    GBytes* bytes = jsc_value_to_string_as_bytes(value);
    gsize size = 0;
    const char* data_ptr = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : "";
    answer = ctx->first->shell->handle_message(std::string_view(data_ptr ? data_ptr : "", size),
                                               Caller{w->label(), w->label(), w->page_uri});
    if (bytes) g_bytes_unref(bytes);
  }
  if (value) g_object_unref(value);
  GBytes* out = g_bytes_new(answer.data(), answer.size());
  JSCValue* result = jsc_value_new_string_from_bytes(jsc_value_get_context(posted), out);
  webkit_script_message_reply_return_value(reply, result);
  g_object_unref(result);
  g_bytes_unref(out);
  return TRUE;
}

// 128 random bits as hex: a page of another origin in a frame cannot guess it.
std::optional<std::string> random_key() {
  unsigned char bytes[16];
  std::size_t done = 0;
  while (done < sizeof bytes) {
    ssize_t n = getrandom(bytes + done, sizeof bytes - done, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    done += static_cast<std::size_t>(n);
  }
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (unsigned char b : bytes) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

std::string channel_key_script(const std::string& key) {
  std::string source(kChannelKeyJs);
  constexpr std::string_view kPlaceholder = "@CHANNEL_KEY@";
  source.replace(source.find(kPlaceholder), kPlaceholder.size(), key);
  return source;
}

void free_vector(gpointer data) { delete static_cast<std::vector<std::uint8_t>*>(data); }

void on_scheme_request(WebKitURISchemeRequest* request, gpointer data) {
  auto* shell = static_cast<Shell*>(data);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  AssetResponse r;
  if (!uri || !is_app_origin(uri)) {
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
  GBytes* bytes = g_bytes_new_with_free_func(body->data(), size, free_vector, body);
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, size);
  webkit_uri_scheme_response_set_status(response, r.status, r.status == 200 ? "OK" : "Not Found");
  webkit_uri_scheme_response_set_content_type(response, r.mime.c_str());
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* ctx = static_cast<std::pair<LoopState*, GtkShellWindow*>*>(data);
  ctx->first->shell->channel().detach_window(*ctx->second);
  ctx->second->window = nullptr;
  ctx->second->view = nullptr;
  if (--ctx->first->open_windows == 0) gtk_main_quit();
}

void delete_pair(gpointer data, GClosure*) {
  delete static_cast<std::pair<LoopState*, GtkShellWindow*>*>(data);
}

// --- window creation -------------------------------------------------------------

Status create_window(LoopState& state, const WindowSettings& s) {
#ifdef VELTRANE_TEST_FAIL_WINDOW
  if (!s.label.empty()) return fail("the web view of window " + s.label + " could not be created (test build)");
#endif
  Shell& shell = *state.shell;
  const AppContext& context = shell.context();
  auto owned = std::make_unique<GtkShellWindow>(s);
  GtkShellWindow* w = owned.get();

  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return fail("cannot create the window " + s.label);
  GtkWindow* win = GTK_WINDOW(widget);
  w->window = win;
  gtk_window_set_title(win, s.title.c_str());
  gtk_window_set_default_size(win, static_cast<int>(std::lround(s.width)),
                              static_cast<int>(std::lround(s.height)));
  gtk_window_set_resizable(win, s.resizable);
  gtk_window_set_deletable(win, s.closable);
  gtk_window_set_decorated(win, s.decorations);
  gtk_window_set_keep_above(win, s.always_on_top);
  gtk_window_set_keep_below(win, s.always_on_bottom);
  gtk_window_set_skip_taskbar_hint(win, s.skip_taskbar);
  gtk_window_set_skip_pager_hint(win, s.skip_taskbar);
  gtk_window_set_accept_focus(win, TRUE);
  gtk_window_set_focus_on_map(win, s.focus);
  if (s.visible_on_all_workspaces) gtk_window_stick(win);
  if (s.min_width || s.min_height || s.max_width || s.max_height) {
    GdkGeometry g{};
    int mask = 0;
    if (s.min_width || s.min_height) {
      g.min_width = static_cast<int>(s.min_width.value_or(0));
      g.min_height = static_cast<int>(s.min_height.value_or(0));
      mask |= GDK_HINT_MIN_SIZE;
    }
    if (s.max_width || s.max_height) {
      g.max_width = static_cast<int>(s.max_width.value_or(G_MAXSHORT));
      g.max_height = static_cast<int>(s.max_height.value_or(G_MAXSHORT));
      mask |= GDK_HINT_MAX_SIZE;
    }
    gtk_window_set_geometry_hints(win, nullptr, &g, static_cast<GdkWindowHints>(mask));
  }
  if (s.x && s.y)
    gtk_window_move(win, static_cast<int>(std::lround(*s.x)), static_cast<int>(std::lround(*s.y)));
  else if (s.center)
    gtk_window_set_position(win, GTK_WIN_POS_CENTER);
  // Without a position the window manager places the window.

  if (s.transparent) {
    // Needs a compositing manager; without one the transparent areas show black.
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget)))
      gtk_widget_set_visual(widget, rgba);
    gtk_widget_set_app_paintable(widget, TRUE);
    g_signal_connect(widget, "draw", G_CALLBACK(on_transparent_draw), nullptr);
  }
  // An undecorated X11 window gets no shadow from GTK (it has one only with client-side
  // decorations): the shadow setting has nothing to act on here.

  if (context.default_window_icon) {
    const Image& icon = *context.default_window_icon;
    if (icon.rgba.size() >= std::size_t(icon.width) * icon.height * 4 && icon.width && icon.height) {
      GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(
          icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(icon.width),
          static_cast<int>(icon.height), static_cast<int>(icon.width * 4), nullptr, nullptr);
      gtk_window_set_icon(win, pixbuf);
      g_object_unref(pixbuf);
    }
  }

  // The web view: our scheme, the injected scripts and the command channel.
  WebKitWebContext* web_context = webkit_web_context_new();
  webkit_web_context_register_uri_scheme(web_context, std::string(kAppScheme).c_str(),
                                         on_scheme_request, &shell, nullptr);
  g_signal_connect(web_context, "download-started", G_CALLBACK(on_download_started), nullptr);
  auto key = random_key();
  if (!key) {
    gtk_widget_destroy(widget);
    g_object_unref(web_context);
    return fail("cannot make the command channel's key of window " + s.label);
  }
  w->channel_key = *key;
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  std::vector<std::string> sources{channel_key_script(w->channel_key)};
  for (const std::string& source : shell.page_scripts()) sources.push_back(source);
  for (const std::string& source : sources) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(ucm, script);
    webkit_user_script_unref(script);
  }
  if (!webkit_user_content_manager_register_script_message_handler_with_reply(ucm, kHandlerName,
                                                                              nullptr)) {
    gtk_widget_destroy(widget);
    g_object_unref(ucm);
    g_object_unref(web_context);
    return fail("cannot register the command channel of window " + s.label);
  }
  const std::string signal = std::string("script-message-with-reply-received::") + kHandlerName;
  g_signal_connect_data(ucm, signal.c_str(), G_CALLBACK(on_script_message),
                        new std::pair<LoopState*, GtkShellWindow*>(&state, w), delete_pair,
                        GConnectFlags(0));

  GtkWidget* view_widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context,
                                                   "user-content-manager", ucm, nullptr));
  g_object_unref(ucm);
  g_object_unref(web_context);
  if (!view_widget) {
    gtk_widget_destroy(widget);
    return fail("cannot create the web view of window " + s.label);
  }
  WebKitWebView* view = WEBKIT_WEB_VIEW(view_widget);
  w->view = view;

  WebKitSettings* settings = webkit_web_view_get_settings(view);
  webkit_settings_set_enable_developer_extras(settings, s.devtools.value_or(false));
  if (s.user_agent) webkit_settings_set_user_agent(settings, s.user_agent->c_str());
  // WebKitGTK has no built-in page-zoom keys, so zoom_hotkeys_enabled off needs nothing.

  if (s.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (s.background_color) {
    const auto& c = *s.background_color;
    const GdkRGBA color{c.r / 255.0, c.g / 255.0, c.b / 255.0, c.a / 255.0};
    webkit_web_view_set_background_color(view, &color);
  }

  g_signal_connect(view, "button-press-event", G_CALLBACK(on_button_press), w);
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), w);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), w);
  g_signal_connect(view, "notify::uri", G_CALLBACK(on_uri_changed), w);
  gtk_container_add(GTK_CONTAINER(win), view_widget);

  if (s.drag_drop_enabled) {
    // The shell takes file drops itself: the web view stops being a drop target (it
    // would navigate to a dropped file) and the window accepts and drops them.
    gtk_drag_dest_unset(view_widget);
    gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(widget);
  }

  g_signal_connect_data(widget, "destroy", G_CALLBACK(on_window_destroy),
                        new std::pair<LoopState*, GtkShellWindow*>(&state, w), delete_pair,
                        GConnectFlags(0));

  std::string url;
  if (const auto* app = std::get_if<AppPath>(&s.url))
    url = app_url(kAppOrigin, app->path);
  else
    url = std::get<Url>(s.url).to_string();
  webkit_web_view_load_uri(view, url.c_str());

  if (s.maximized) gtk_window_maximize(win);
  if (s.fullscreen) gtk_window_fullscreen(win);
  if (s.visible) {
    gtk_widget_show_all(widget);
    if (s.focus) gtk_window_present(win);
  } else {
    gtk_widget_show(view_widget);
  }

  shell.channel().attach_window(*w);
  ++state.open_windows;
  state.windows.push_back(std::move(owned));
  return {};
}

gboolean on_ready(gpointer data) {
  auto* state = static_cast<LoopState*>(data);
  for (const WindowSettings& s : state->shell->context().config.app.windows) {
    if (!s.create) continue;
    auto r = create_window(*state, s);
    if (!r) {
      state->error = r.error();
      gtk_main_quit();
      return G_SOURCE_REMOVE;
    }
  }
  // Nothing to show: the loop would wait for no window at all.
  if (state->open_windows == 0) gtk_main_quit();
  return G_SOURCE_REMOVE;
}

class GtkBackend final : public Backend {
 protected:
  Result<int> run_impl(Shell& shell) override {
    // Names the windows' class and WebKit's data folders after the product, not "<unknown>".
    if (!g_get_prgname()) g_set_prgname(shell.context().config.product_name.c_str());
    if (const char* backends =
            allowed_gdk_backends(g_getenv("WAYLAND_DISPLAY"), g_getenv("DISPLAY"), g_getenv("GDK_BACKEND")))
      gdk_set_allowed_backends(backends);
    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display");
    LoopState state;
    state.shell = &shell;
    g_idle_add(on_ready, &state);
    gtk_main();
    if (state.error) return fail(*state.error);
    return 0;
  }

  std::optional<std::filesystem::path> executable_path_impl() const override {
#ifdef VELTRANE_TEST_NO_EXE_PATH
    // Test build: the system cannot tell, so the start-at-login set-up fails.
    return std::nullopt;
#endif
    std::error_code ec;
    auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec || path.empty()) return std::nullopt;
    return path;
  }

  std::filesystem::path user_config_dir_impl() const override {
    // $XDG_CONFIG_HOME, or ~/.config when it is unset.
    return g_get_user_config_dir();
  }

  std::string app_origin_impl() const override { return std::string(kAppOrigin); }
  std::string bridge_script_impl() const override { return std::string(kWebkitBridgeJs); }
};

}  // namespace

std::unique_ptr<Backend> make_gtk_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace veltrane::shell::gtk

namespace veltrane::shell {
std::unique_ptr<Backend> make_platform_backend() { return gtk::make_gtk_backend(); }
}  // namespace veltrane::shell
