// Start at login ("plugin:autostart|…").
#include <stdexcept>

#include "autostart.hpp"
#include "plugins.hpp"

namespace veltrane::shell {
namespace {

class AutostartPlugin final : public Plugin {
 public:
  AutostartPlugin(std::shared_ptr<const DesktopServices> services, std::unique_ptr<StartAtLogin> store)
      : services_(std::move(services)), store_(std::move(store)) {}

  std::string_view name() const override { return "autostart"; }

  void setup(const PluginEnv& env) override {
    if (env.exe_path.empty() || !env.exe_path.is_absolute())
      throw std::runtime_error("the start-at-login entry needs the executable's full path");
    const std::string& name = env.package_name;
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
      throw std::runtime_error("the package name \"" + name + "\" cannot name a start-at-login entry");
    if (!store_) store_ = make_platform_start_at_login(*services_, name, env.exe_path);
  }

  Reply invoke(const Invocation& call) override {
    if (!store_) return Reply::fail("start at login is not set up");
    if (call.command == "is_enabled") {
      auto answer = store_->is_enabled();
      if (auto* error = std::get_if<std::string>(&answer)) return Reply::fail(*error);
      return Reply::of(std::get<bool>(answer));
    }
    Status error;
    if (call.command == "enable") {
      error = store_->enable();
    } else if (call.command == "disable") {
      error = store_->disable();
    } else {
      return Reply::fail("plugin:autostart|" + std::string(call.command) + " is not supported by this shell");
    }
    return error ? Reply::fail(*error) : Reply::of(nullptr);
  }

 private:
  std::shared_ptr<const DesktopServices> services_;
  std::unique_ptr<StartAtLogin> store_;
};

}  // namespace

std::unique_ptr<Plugin> make_autostart_plugin() { return make_autostart_plugin(system_desktop_services()); }

std::unique_ptr<Plugin> make_autostart_plugin(std::shared_ptr<const DesktopServices> services,
                                              std::unique_ptr<StartAtLogin> store) {
  return std::make_unique<AutostartPlugin>(std::move(services), std::move(store));
}

}  // namespace veltrane::shell
