// The GTK 3 + WebKitGTK 4.1 backend: it opens the display, creates the configured windows,
// each with its web view, once the loop runs, and ends the loop when the last window is
// gone. Only this folder sees GTK and WebKit types.
#include <gtk/gtk.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <veltrane/result.hpp>

#include "core/backend.hpp"
#include "core/shell.hpp"
#include "linux/display_backend.hpp"
#include "linux/gtk_window.hpp"
#include "linux/web_view.hpp"
#include "shell_scripts.hpp"

namespace veltrane::shell {
namespace {

// Outlives every window's handlers: the process ends as soon as the loop has returned.
struct LoopState {
  Shell* shell = nullptr;
  std::vector<std::unique_ptr<gtk::GtkShellWindow>> windows;
  int open_windows = 0;
  std::optional<std::string> error;
};

Status create_window(LoopState& state, const WindowSettings& s) {
  Shell& shell = *state.shell;
  const auto& icon = shell.context().default_window_icon;
  auto created = gtk::GtkShellWindow::create(s, icon ? &*icon : nullptr, [&state](gtk::GtkShellWindow& w) {
    state.shell->channel().detach_window(w);
    if (--state.open_windows == 0) gtk_main_quit();
  });
  if (!created) return fail(created.error());
  gtk::GtkShellWindow& w = *created.value();
  state.windows.push_back(std::move(created).value());
  shell.channel().attach_window(w);
  ++state.open_windows;

  auto view = gtk::create_web_view(w.gtk_window(), shell, s);
  if (!view) return fail(view.error());
  w.attach_view(std::move(view).value());
  w.show();
  return {};
}

gboolean on_ready(gpointer data) {
  auto& state = *static_cast<LoopState*>(data);
  for (const WindowSettings& s : state.shell->context().config.app.windows) {
    if (!s.create) continue;
    if (auto created = create_window(state, s); !created) {
      state.error = created.error();
      break;
    }
  }
  if (state.error) {
    for (auto& w : state.windows) w->destroy();
    gtk_main_quit();
  } else if (state.open_windows == 0) {
    // Nothing to show: the loop would wait for no window at all.
    gtk_main_quit();
  }
  return G_SOURCE_REMOVE;
}

class GtkBackend final : public Backend {
 protected:
  Result<int> run_impl(Shell& shell) override {
    // Names the windows' class and WebKit's data folders after the product, not "<unknown>".
    if (!g_get_prgname()) g_set_prgname(shell.context().config.product_name.c_str());
    if (const char* backends =
            gtk::allowed_gdk_backends(g_getenv("WAYLAND_DISPLAY"), g_getenv("DISPLAY"), g_getenv("GDK_BACKEND")))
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

  // $XDG_CONFIG_HOME, or ~/.config when it is unset.
  std::filesystem::path user_config_dir_impl() const override { return g_get_user_config_dir(); }

  // WebKit cannot serve http itself: the page's origin is a URI scheme of our own with a
  // fixed host, which the web view answers.
  std::string app_origin_impl() const override { return "veltrane://localhost"; }
  std::string bridge_script_impl() const override { return std::string(kWebkitBridgeJs); }
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<GtkBackend>(); }

}  // namespace veltrane::shell
