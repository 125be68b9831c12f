// Start at login ("plugin:autostart|…").
#include "autostart.hpp"
#include "plugins.hpp"

namespace veltrane::shell {
namespace {

class AutostartPlugin final : public Plugin {
 public:
  explicit AutostartPlugin(std::unique_ptr<StartAtLogin> store) : store_(std::move(store)) {}

  std::string_view name() const override { return "autostart"; }

  Status setup(const PluginEnv& env) override {
    if (env.exe_path.empty() || !env.exe_path.is_absolute())
      return fail("the start-at-login entry needs the executable's full path");
    const std::string& name = env.package_name;
    if (name.empty() || name == "." || name == ".." || name.find_first_of("/\\") != std::string::npos)
      return fail("the package name \"" + name + "\" cannot name a start-at-login entry");
    if (store_) return {};
    auto store = make_platform_start_at_login(env.user_config_dir, name, env.exe_path);
    if (!store) return fail(store.error());
    store_ = std::move(store).value();
    return {};
  }

  Reply invoke(const Invocation& call) override {
    if (!store_) return fail("start at login is not set up");
    if (call.command == "is_enabled") {
      auto answer = store_->is_enabled();
      if (!answer) return fail(answer.error());
      return Reply::of(*answer);
    }
    if (call.command == "enable") return store_->enable();
    if (call.command == "disable") return store_->disable();
    return fail("plugin:autostart|" + std::string(call.command) + " is not supported by this shell");
  }

 private:
  std::unique_ptr<StartAtLogin> store_;
};

}  // namespace

std::unique_ptr<Plugin> make_autostart_plugin(std::unique_ptr<StartAtLogin> store) {
  return std::make_unique<AutostartPlugin>(std::move(store));
}

}  // namespace veltrane::shell
