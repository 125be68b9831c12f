// Start at login on a Linux desktop: the XDG autostart entry in the user's configuration
// folder.
#include "autostart.hpp"
#include "desktop_services.hpp"

namespace veltrane::shell {

std::unique_ptr<StartAtLogin> make_platform_start_at_login(const DesktopServices& services, std::string name,
                                                           std::filesystem::path exe_path) {
  return make_xdg_start_at_login(services.user_config_dir() / "autostart", std::move(name), std::move(exe_path));
}

}  // namespace veltrane::shell
