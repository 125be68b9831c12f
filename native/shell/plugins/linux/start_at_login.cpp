// Start at login on a Linux desktop: the XDG autostart entry in the user's configuration
// folder.
#include "autostart.hpp"

namespace veltrane::shell {

Result<std::unique_ptr<StartAtLogin>> make_platform_start_at_login(const std::filesystem::path& user_config_dir,
                                                                   std::string name, std::filesystem::path exe_path) {
  // Never a folder relative to the working directory.
  if (user_config_dir.empty()) return fail("the configuration directory cannot be determined");
  return make_xdg_start_at_login(user_config_dir / "autostart", std::move(name), std::move(exe_path));
}

}  // namespace veltrane::shell
