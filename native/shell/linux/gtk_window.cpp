#include "linux/gtk_window.hpp"

#include <algorithm>
#include <cmath>

#include "linux/glib_ref.hpp"

namespace veltrane::shell::gtk {
namespace {

std::int64_t scaled(double logical, double scale) { return static_cast<std::int64_t>(std::llround(logical * scale)); }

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

gboolean on_transparent_draw(GtkWidget*, cairo_t* cr, gpointer) {
  cairo_save(cr);
  cairo_set_source_rgba(cr, 0, 0, 0, 0);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_paint(cr);
  cairo_restore(cr);
  return FALSE;
}

// What the configuration says of the window's frame, stacking and taskbar entries.
void set_frame(GtkWindow* win, const WindowSettings& s) {
  gtk_window_set_title(win, s.title.c_str());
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
}

void set_size_and_position(GtkWindow* win, const WindowSettings& s) {
  gtk_window_set_default_size(win, static_cast<int>(std::lround(s.width)), static_cast<int>(std::lround(s.height)));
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
}

// Needs a compositing manager; without one the transparent areas show black.
void make_transparent(GtkWidget* widget) {
  if (GdkVisual* rgba = gdk_screen_get_rgba_visual(gtk_widget_get_screen(widget))) gtk_widget_set_visual(widget, rgba);
  gtk_widget_set_app_paintable(widget, TRUE);
  g_signal_connect(widget, "draw", G_CALLBACK(on_transparent_draw), nullptr);
}

void set_icon(GtkWindow* win, const Image& icon) {
  if (icon.rgba.size() < std::size_t(icon.width) * icon.height * 4 || !icon.width || !icon.height) return;
  ObjectRef<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                                       static_cast<int>(icon.width), static_cast<int>(icon.height),
                                                       static_cast<int>(icon.width * 4), nullptr, nullptr));
  gtk_window_set_icon(win, pixbuf.get());
}

}  // namespace

GtkShellWindow::GtkShellWindow(const WindowSettings& s, DestroyedFn on_destroyed)
    : Window(s.label, WindowTraits{s.maximizable, s.minimizable, s.closable}),
      on_destroyed_(std::move(on_destroyed)),
      visible_(s.visible),
      focus_(s.focus),
      maximized_(s.maximized),
      fullscreen_(s.fullscreen) {}

Result<std::unique_ptr<GtkShellWindow>> GtkShellWindow::create(const WindowSettings& s, const Image* icon,
                                                               DestroyedFn on_destroyed) {
  std::unique_ptr<GtkShellWindow> w(new GtkShellWindow(s, std::move(on_destroyed)));
  GtkWidget* widget = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (!widget) return fail("cannot create the window " + s.label);
  w->window_ = GTK_WINDOW(widget);
  g_signal_connect(widget, "destroy", G_CALLBACK(on_destroy), w.get());
  set_frame(w->window_, s);
  set_size_and_position(w->window_, s);
  if (s.transparent) make_transparent(widget);
  // An undecorated X11 window gets no shadow from GTK (it has one only with client-side
  // decorations): the shadow setting has nothing to act on here.
  if (icon) set_icon(w->window_, *icon);
  if (s.drag_drop_enabled) {
    // The shell takes file drops itself: the window accepts and drops them (its web view
    // stops being a drop target).
    gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(widget);
  }
  return w;
}

GtkShellWindow::~GtkShellWindow() {
  on_destroyed_ = nullptr;
  destroy();
}

void GtkShellWindow::attach_view(std::unique_ptr<WebView> view) {
  view_ = std::move(view);
  g_signal_connect(view_->widget(), "button-press-event", G_CALLBACK(on_button_press), this);
  g_signal_connect(view_->widget(), "motion-notify-event", G_CALLBACK(on_motion), this);
}

void GtkShellWindow::show() {
  if (!window_) return;
  if (maximized_) gtk_window_maximize(window_);
  if (fullscreen_) gtk_window_fullscreen(window_);
  if (visible_) {
    gtk_widget_show_all(GTK_WIDGET(window_));
    if (focus_) gtk_window_present(window_);
  } else if (view_) {
    gtk_widget_show(view_->widget());
  }
}

void GtkShellWindow::destroy() {
  if (window_) gtk_widget_destroy(GTK_WIDGET(window_));
}

gboolean GtkShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  if (event->type == GDK_BUTTON_PRESS) {
    w->last_press_ = Press{event->button, event->x_root, event->y_root, event->time};
    w->pending_drag_.reset();
  }
  return FALSE;  // the page still gets the press
}

gboolean GtkShellWindow::on_motion(GtkWidget* widget, GdkEventMotion* event, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  if (!w->pending_drag_ || !w->window_) return FALSE;
  const Press press = *w->pending_drag_;
  // Released without moving: a move drag begun now would hold the pointer with no button down.
  const bool held = press.button < 1 || press.button > 5 || (event->state & (GDK_BUTTON1_MASK << (press.button - 1)));
  if (!held) {
    w->pending_drag_.reset();
    return FALSE;
  }
  if (!gtk_drag_check_threshold(widget, static_cast<gint>(press.x_root), static_cast<gint>(press.y_root),
                                static_cast<gint>(event->x_root), static_cast<gint>(event->y_root)))
    return FALSE;
  w->pending_drag_.reset();
  gtk_window_begin_move_drag(w->window_, static_cast<gint>(press.button), static_cast<gint>(press.x_root),
                             static_cast<gint>(press.y_root), press.time);
  return FALSE;
}

// Before GTK destroys the children: the view is told while its widget still exists.
void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* w = static_cast<GtkShellWindow*>(self);
  if (w->view_) w->view_->close();
  w->window_ = nullptr;
  if (w->on_destroyed_) w->on_destroyed_(*w);
}

double GtkShellWindow::scale_factor_impl() const { return gtk_widget_get_scale_factor(GTK_WIDGET(window_)); }

PhysicalSize GtkShellWindow::inner_size_impl() const {
  int w = 0, h = 0;
  gtk_window_get_size(window_, &w, &h);
  const double s = scale_factor_impl();
  return {scaled(w, s), scaled(h, s)};
}

PhysicalSize GtkShellWindow::outer_size_impl() const {
  const double s = scale_factor_impl();
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    return {scaled(r.width, s), scaled(r.height, s)};
  }
  return inner_size_impl();
}

PhysicalPosition GtkShellWindow::inner_position_impl() const {
  const double s = scale_factor_impl();
  int x = 0, y = 0;
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_)))
    gdk_window_get_origin(gw, &x, &y);
  else
    gtk_window_get_position(window_, &x, &y);
  return {scaled(x, s), scaled(y, s)};
}

PhysicalPosition GtkShellWindow::outer_position_impl() const {
  const double s = scale_factor_impl();
  if (GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_))) {
    GdkRectangle r;
    gdk_window_get_frame_extents(gw, &r);
    return {scaled(r.x, s), scaled(r.y, s)};
  }
  int x = 0, y = 0;
  gtk_window_get_position(window_, &x, &y);
  return {scaled(x, s), scaled(y, s)};
}

std::string GtkShellWindow::title_impl() const {
  const char* t = gtk_window_get_title(window_);
  return t ? t : "";
}

GdkWindowState GtkShellWindow::state() const {
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  return gw ? gdk_window_get_state(gw) : GdkWindowState(0);
}

bool GtkShellWindow::is_maximized_impl() const { return gtk_window_is_maximized(window_); }

bool GtkShellWindow::is_minimized_impl() const { return state() & GDK_WINDOW_STATE_ICONIFIED; }

bool GtkShellWindow::is_fullscreen_impl() const { return state() & GDK_WINDOW_STATE_FULLSCREEN; }

bool GtkShellWindow::is_focused_impl() const { return gtk_window_is_active(window_); }

bool GtkShellWindow::is_visible_impl() const { return gtk_widget_get_visible(GTK_WIDGET(window_)); }

bool GtkShellWindow::is_decorated_impl() const { return gtk_window_get_decorated(window_); }

bool GtkShellWindow::is_resizable_impl() const { return gtk_window_get_resizable(window_); }

std::optional<Monitor> GtkShellWindow::current_monitor_impl() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
  GdkMonitor* m = gw ? gdk_display_get_monitor_at_window(display, gw) : nullptr;
  if (!m) return primary_monitor_impl();
  return monitor_of(m);
}

std::optional<Monitor> GtkShellWindow::primary_monitor_impl() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkMonitor* m = gdk_display_get_primary_monitor(display);
  // X servers without RandR outputs name no primary monitor: take the first.
  if (!m && gdk_display_get_n_monitors(display) > 0) m = gdk_display_get_monitor(display, 0);
  if (!m) return std::nullopt;
  return monitor_of(m);
}

std::vector<Monitor> GtkShellWindow::available_monitors_impl() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  std::vector<Monitor> out;
  const int n = gdk_display_get_n_monitors(display);
  for (int i = 0; i < n; ++i) out.push_back(monitor_of(gdk_display_get_monitor(display, i)));
  return out;
}

PhysicalPosition GtkShellWindow::cursor_position_impl() const {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window_));
  GdkSeat* seat = gdk_display_get_default_seat(display);
  GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
  int x = 0, y = 0;
  if (pointer) gdk_device_get_position(pointer, nullptr, &x, &y);
  const double s = scale_factor_impl();
  return {scaled(x, s), scaled(y, s)};
}

Status GtkShellWindow::set_size_impl(PhysicalSize size) {
  const double s = scale_factor_impl();
  gtk_window_resize(window_, std::max(1, unscaled(size.width, s)), std::max(1, unscaled(size.height, s)));
  return {};
}

Status GtkShellWindow::set_position_impl(PhysicalPosition p) {
  const double s = scale_factor_impl();
  gtk_window_move(window_, unscaled(p.x, s), unscaled(p.y, s));
  return {};
}

Status GtkShellWindow::start_dragging_impl() {
  if (!last_press_) return fail("start_dragging needs a pointer press on the window");
  // The command comes from the page after the press went through the web process. A
  // quick click is over by then: a move drag begun for it would hold the pointer with no
  // button down and take the next press (the second one of a double click) for itself.
  // Ask the server, which knows of a release that is still queued here.
  if (last_press_->button >= 1 && last_press_->button <= 5) {
    GdkWindow* gw = gtk_widget_get_window(GTK_WIDGET(window_));
    GdkSeat* seat = gw ? gdk_display_get_default_seat(gdk_window_get_display(gw)) : nullptr;
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    GdkModifierType mask = GdkModifierType(0);
    if (pointer) gdk_window_get_device_position(gw, pointer, nullptr, nullptr, &mask);
    if (pointer && !(mask & (GDK_BUTTON1_MASK << (last_press_->button - 1))))
      return fail("start_dragging needs a pointer press on the window that is still held");
  }
  // The move drag begins once the pointer moves, as on GTK's own title bars. A move begun at
  // once for a press that never moves (the first of a double click) ends at its release, and
  // where GDK moves the window itself (no window manager's move) it settles that grab only
  // at the next press: the crossing events it makes then come between that press and its
  // double-click event, and WebKit counts the press twice.
  pending_drag_ = last_press_;
  return {};
}

void GtkShellWindow::set_maximized_impl(bool maximized) {
  if (maximized)
    gtk_window_maximize(window_);
  else
    gtk_window_unmaximize(window_);
}

}  // namespace veltrane::shell::gtk
