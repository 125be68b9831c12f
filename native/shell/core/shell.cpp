#include "core/shell.hpp"

#include <cstdio>
#include <cstdlib>

#include "common/standard_error.hpp"
#include "shell_scripts.hpp"

namespace veltrane::shell {

Builder& Builder::plugin(std::unique_ptr<Plugin> plugin) {
  plugins_.push_back(std::move(plugin));
  return *this;
}

PluginEnv plugin_env(const AppContext& context, const Backend& backend) {
  PluginEnv env;
  env.identifier = context.config.identifier;
  env.package_name = context.package_info.name;
  // Empty when the system cannot tell; a plugin that needs it fails its setup.
  env.exe_path = backend.executable_path().value_or(std::filesystem::path());
  // Empty when the system cannot tell: never a relative directory.
  env.user_config_dir = backend.user_config_dir();
  if (!env.user_config_dir.empty()) env.app_config_dir = env.user_config_dir / context.config.identifier;
  return env;
}

Result<std::unique_ptr<Shell>> Builder::build(AppContext context, std::unique_ptr<Backend> backend) {
  if (!backend) return fail("no platform backend");
  if (!context.assets) return fail("the application context has no assets");
  std::unique_ptr<Shell> shell(new Shell(std::move(context), std::move(backend)));
  const PluginEnv env = plugin_env(shell->context_, *shell->backend_);
  for (auto& plugin : plugins_) {
    if (!plugin) return fail("a null plugin was registered");
    const std::string name(plugin->name());
    if (auto set = plugin->setup(env); !set) return fail("plugin " + name + " failed to set up: " + set.error());
    if (auto script = plugin->page_script()) shell->page_scripts_.push_back({"plugin:" + name, std::move(*script)});
    if (auto added = shell->channel_.add_plugin(std::move(plugin)); !added) return fail(added.error());
  }
  plugins_.clear();
  if (shell->context_.plugin_scripts) {
    const auto& scripts = *shell->context_.plugin_scripts;
    for (std::size_t i = 0; i < scripts.size(); ++i)
      shell->page_scripts_.push_back({"context:" + std::to_string(i), scripts[i]});
  }
  shell->context_.assets->setup();
  return shell;
}

Shell::Shell(AppContext context, std::unique_ptr<Backend> backend)
    : context_(std::move(context)),
      backend_(std::move(backend)),
      channel_([this](std::string_view key, const CallContext& caller) { return context_.access.check(key, caller); },
               AppInfo{context_.config.product_name, context_.config.version}, backend_->app_origin()) {
  // A backend without a web view has no bridge to give.
  if (std::string bridge = backend_->bridge_script(); !bridge.empty())
    page_scripts_.push_back({std::string(kBridgeScript), std::move(bridge)});
  page_scripts_.push_back({"drag-region", std::string(kDragRegionJs)});
}

AssetResponse Shell::serve(std::string_view request_path) const { return serve_asset(*context_.assets, request_path); }

void Shell::run() {
  auto result = backend_->run(*this);
  std::fflush(stdout);
  if (!result) exit_fatally("thread 'main' failed:\nFailed to setup app: " + result.error() + "\n");
  std::fflush(stderr);
  // The web view's helper processes end with our connection to them; skip static
  // destructors, which would tear the toolkit down under its own feet.
  std::_Exit(result.value());
}

}  // namespace veltrane::shell
