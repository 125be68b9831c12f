// The shell builder: the plugins' set-up, in order and with their environment, and the
// page scripts it collects.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "core/shell.hpp"
#include "fakes.hpp"
#include "shell_scripts.hpp"

namespace veltrane::shell {
namespace {

class FakeBackend final : public Backend {
 public:
  std::optional<std::filesystem::path> exe = std::filesystem::path("/opt/velt rane/veltrane");
  std::filesystem::path config = "/home/u/.config";

 protected:
  Result<int> run_impl(Shell&) override { return 0; }
  std::optional<std::filesystem::path> executable_path_impl() const override { return exe; }
  std::filesystem::path user_config_dir_impl() const override { return config; }
  std::string app_origin_impl() const override { return "veltrane://localhost"; }
  std::string bridge_script_impl() const override { return "/* bridge */"; }
};

using testing::MapAssets;

// A plugin that notes its set-up into a shared log.
class LoggingPlugin final : public Plugin {
 public:
  LoggingPlugin(std::string name, std::vector<std::string>& log, bool fail = false,
                std::optional<std::string> script = std::nullopt)
      : name_(std::move(name)), log_(log), fail_(fail), script_(std::move(script)) {}
  std::string_view name() const override { return name_; }
  Status setup(const PluginEnv& env) override {
    log_.push_back(name_);
    env_ = env;
    if (fail_) return fail("cannot read the executable's path");
    return {};
  }
  Reply invoke(const Invocation&) override { return Reply::of(nullptr); }
  std::optional<std::string> page_script() const override { return script_; }
  PluginEnv env_;

 private:
  std::string name_;
  std::vector<std::string>& log_;
  bool fail_;
  std::optional<std::string> script_;
};

AppContext test_context() {
  AppContext ctx{.config = {},
                 .assets = std::make_unique<MapAssets>(),
                 .default_window_icon = {},
                 .app_icon = {},
                 .package_info = {},
                 .access = AccessControl({}, {}),
                 .plugin_scripts = {}};
  ctx.config.identifier = "com.veltrane.app";
  ctx.config.product_name = "veltrane";
  ctx.package_info.name = "veltrane";
  return ctx;
}

TEST(Builder, SetsPluginsUpInOrderWithTheirEnvironmentAndCollectsScripts) {
  std::vector<std::string> log;
  auto first = std::make_unique<LoggingPlugin>("autostart", log);
  LoggingPlugin* autostart = first.get();
  Builder builder;
  builder.plugin(std::move(first))
      .plugin(std::make_unique<LoggingPlugin>("fs", log))
      .plugin(std::make_unique<LoggingPlugin>("opener", log, false, "/* links */"));
  auto built = builder.build(test_context(), std::make_unique<FakeBackend>());
  ASSERT_TRUE(built.ok()) << built.error();
  EXPECT_EQ(log, (std::vector<std::string>{"autostart", "fs", "opener"}));
  EXPECT_EQ(autostart->env_.identifier, "com.veltrane.app");
  EXPECT_EQ(autostart->env_.package_name, "veltrane");
  EXPECT_EQ(autostart->env_.exe_path, "/opt/velt rane/veltrane");
  EXPECT_EQ(autostart->env_.app_config_dir, "/home/u/.config/com.veltrane.app");

  auto& shell = *built.value();
  EXPECT_EQ(shell.page_scripts(), (std::vector<PageScript>{{"bridge", "/* bridge */"},
                                                           {"drag-region", std::string(kDragRegionJs)},
                                                           {"plugin:opener", "/* links */"}}));
  // The real access record (empty here) decides: everything is refused.
  const auto reply = nlohmann::json::parse(shell.handle_message(
      R"({"cmd":"plugin:fs|exists","args":{}})", Caller{"main", "main", "veltrane://localhost/index.html"}));
  EXPECT_FALSE(reply["ok"].get<bool>());
  EXPECT_EQ(autostart->env_.exe_path, "/opt/velt rane/veltrane");
}

TEST(Builder, AFailingSetupFailsTheBuildAndStopsThere) {
  std::vector<std::string> log;
  Builder builder;
  builder.plugin(std::make_unique<LoggingPlugin>("autostart", log, true))
      .plugin(std::make_unique<LoggingPlugin>("fs", log));
  auto built = builder.build(test_context(), std::make_unique<FakeBackend>());
  ASSERT_FALSE(built.ok());
  EXPECT_EQ(built.error(), "plugin autostart failed to set up: cannot read the executable's path");
  EXPECT_EQ(log, (std::vector<std::string>{"autostart"}));
}

// What the backend cannot tell reaches the plugins as empty: never a relative folder below
// the working directory in place of the configuration's, never a made-up executable.
TEST(Builder, WhatTheBackendCannotTellReachesPluginsAsEmpty) {
  const struct {
    const char* what;
    void (*unknown)(FakeBackend&);
    std::filesystem::path PluginEnv::*field;
  } cases[] = {
      {"configuration folder", [](FakeBackend& b) { b.config.clear(); }, &PluginEnv::app_config_dir},
      {"executable path", [](FakeBackend& b) { b.exe.reset(); }, &PluginEnv::exe_path},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> log;
    auto backend = std::make_unique<FakeBackend>();
    c.unknown(*backend);
    auto plugin = std::make_unique<LoggingPlugin>("fs", log);
    LoggingPlugin* p = plugin.get();
    Builder builder;
    builder.plugin(std::move(plugin));
    auto built = builder.build(test_context(), std::move(backend));
    ASSERT_TRUE(built.ok()) << built.error();
    EXPECT_TRUE((p->env_.*c.field).empty()) << p->env_.*c.field;
  }
}

}  // namespace
}  // namespace veltrane::shell
