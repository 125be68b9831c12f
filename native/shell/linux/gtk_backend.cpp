// The GTK loop with the display: it opens the display, creates the configured windows with
// their web views once the loop runs, and ends when the last window is gone.
#include "linux/gtk_backend.hpp"

#include <gtk/gtk.h>

#include <optional>
#include <string>
#include <vector>

#include "core/shell.hpp"
#include "linux/display_backend.hpp"
#include "linux/gtk_window.hpp"
#include "linux/webkit_view.hpp"
#include "shell_scripts.hpp"

namespace veltrane::shell::gtk {
namespace {

struct LoopState;

// A window the loop keeps open, as its destroy handler sees it.
struct OpenWindow {
  LoopState* loop = nullptr;
  std::unique_ptr<GtkShellWindow> window;
  std::unique_ptr<WebKitShellView> view;
};

// Outlives every window's handlers: the process ends as soon as the loop has returned.
struct LoopState {
  Shell* shell = nullptr;
  std::vector<std::unique_ptr<OpenWindow>> windows;
  int open_windows = 0;
  std::optional<std::string> error;
};

void on_window_destroy(GtkWidget*, gpointer data) {
  auto* open = static_cast<OpenWindow*>(data);
  open->loop->shell->channel().detach_window(*open->window);
  open->window->window = nullptr;
  open->view->closed();
  if (--open->loop->open_windows == 0) gtk_main_quit();
}

Status create_window(LoopState& state, const WindowSettings& s) {
  Shell& shell = *state.shell;
  auto open = std::make_unique<OpenWindow>();
  open->loop = &state;
  open->window = std::make_unique<GtkShellWindow>(s);

  auto toplevel = new_toplevel(s, shell.context());
  if (!toplevel) return fail(toplevel.error());
  GtkWidget* widget = toplevel->get();
  open->window->window = GTK_WINDOW(widget);

  auto view = WebKitShellView::create(shell, s);
  if (!view) return fail(view.error());
  open->view = std::move(view).value();
  GtkWidget* view_widget = open->view->widget();
  open->window->watch_presses(view_widget);
  gtk_container_add(GTK_CONTAINER(widget), view_widget);

  if (s.drag_drop_enabled) {
    // The shell takes file drops itself: the web view stops being a drop target (it
    // would navigate to a dropped file) and the window accepts and drops them.
    gtk_drag_dest_unset(view_widget);
    gtk_drag_dest_set(widget, GTK_DEST_DEFAULT_ALL, nullptr, 0, GDK_ACTION_COPY);
    gtk_drag_dest_add_uri_targets(widget);
  }

  g_signal_connect(widget, "destroy", G_CALLBACK(on_window_destroy), open.get());
  open->view->load(s);

  GtkWindow* win = GTK_WINDOW(widget);
  if (s.maximized) gtk_window_maximize(win);
  if (s.fullscreen) gtk_window_fullscreen(win);
  if (s.visible) {
    gtk_widget_show_all(widget);
    if (s.focus) gtk_window_present(win);
  } else {
    gtk_widget_show(view_widget);
  }

  // From here the user's close destroys the window.
  toplevel->release();
  shell.channel().attach_window(*open->window);
  ++state.open_windows;
  state.windows.push_back(std::move(open));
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

  std::optional<std::filesystem::path> executable_path_impl() const override { return system_executable_path(); }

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
