#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "veltrane/app_context.hpp"

namespace veltrane {
namespace {

TEST(AppContext, BuiltTwiceIsEqual) {
  AppContext a = build_app_context();
  AppContext b = build_app_context();
  EXPECT_TRUE(a == b);
  EXPECT_EQ(a.config, b.config);
  EXPECT_EQ(a.access.manifests(), b.access.manifests());
  EXPECT_EQ(a.access.capabilities(), b.access.capabilities());
  // Moving keeps it whole: start-up moves it from the context thread to the shell.
  AppContext moved = std::move(b);
  EXPECT_TRUE(a == moved);
}

TEST(AppContext, OptionalMembers) {
  AppContext ctx = build_app_context();
  EXPECT_FALSE(ctx.app_icon.has_value());
  EXPECT_FALSE(ctx.plugin_scripts.has_value());
  EXPECT_FALSE(ctx.config.app.tray_icon.has_value());
  ASSERT_TRUE(ctx.default_window_icon.has_value());
  ASSERT_NE(ctx.assets, nullptr);
}

TEST(BuiltinConfig, ProductAndTheOneWindow) {
  const BuiltinConfig c = build_app_context().config;
  EXPECT_EQ(c.product_name, "veltrane");
  EXPECT_EQ(c.version, VELTRANE_VERSION);
  EXPECT_EQ(c.identifier, "com.veltrane.app");
  EXPECT_FALSE(c.schema.has_value());
  EXPECT_FALSE(c.main_binary_name.has_value());
  EXPECT_TRUE(c.plugins.empty());
  ASSERT_EQ(c.app.windows.size(), 1u);
  const WindowSettings& w = c.app.windows[0];
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "veltrane");
  EXPECT_TRUE(w.create);
  EXPECT_EQ(w.url, WindowUrl{AppPath{"index.html"}});
  EXPECT_EQ(w.width, 260.0);
  EXPECT_EQ(w.height, 800.0);
  for (const auto* absent : {&w.x, &w.y, &w.min_width, &w.min_height, &w.max_width, &w.max_height})
    EXPECT_FALSE(absent->has_value());
  struct Flag {
    const char* name;
    bool value;
    bool expected;
  };
  const Flag flags[] = {
      {"transparent", w.transparent, true},
      {"decorations", w.decorations, false},
      {"shadow", w.shadow, true},
      {"focus", w.focus, true},
      {"visible", w.visible, true},
      {"resizable", w.resizable, true},
      {"maximizable", w.maximizable, true},
      {"minimizable", w.minimizable, true},
      {"closable", w.closable, true},
      {"alwaysOnTop", w.always_on_top, false},
      {"alwaysOnBottom", w.always_on_bottom, false},
      {"skipTaskbar", w.skip_taskbar, false},
      {"dragDropEnabled", w.drag_drop_enabled, true},
      {"zoomHotkeysEnabled", w.zoom_hotkeys_enabled, false},
      {"useHttpsScheme", w.use_https_scheme, false},
      {"center", w.center, false},
      {"fullscreen", w.fullscreen, false},
      {"maximized", w.maximized, false},
      {"incognito", w.incognito, false},
      {"visibleOnAllWorkspaces", w.visible_on_all_workspaces, false},
      {"contentProtected", w.content_protected, false},
      {"hiddenTitle", w.hidden_title, false},
      {"acceptFirstMouse", w.accept_first_mouse, false},
      {"browserExtensionsEnabled", w.browser_extensions_enabled, false},
  };
  for (const Flag& f : flags) EXPECT_EQ(f.value, f.expected) << f.name;
  EXPECT_FALSE(w.user_agent || w.window_classname || w.tabbing_identifier || w.additional_browser_args || w.parent ||
               w.theme || w.window_effects || w.proxy_url || w.devtools || w.background_color);
  EXPECT_EQ(w.title_bar_style, TitleBarStyle::Visible);
}

TEST(BuiltinConfig, SecurityBuildAndBundle) {
  const BuiltinConfig c = build_app_context().config;
  const SecuritySettings& s = c.app.security;
  EXPECT_FALSE(s.csp.has_value());
  EXPECT_FALSE(s.dev_csp.has_value());
  EXPECT_FALSE(s.freeze_prototype);
  EXPECT_EQ(s.asset_policy_changes_disabled, (std::variant<bool, std::vector<std::string>>(false)));
  EXPECT_TRUE(s.asset_protocol.scope.empty());
  EXPECT_FALSE(s.asset_protocol.enable);
  EXPECT_EQ(s.pattern.kind, SecurityPattern::Kind::Brownfield);
  EXPECT_TRUE(s.capabilities.empty());
  EXPECT_FALSE(s.headers.has_value());
  EXPECT_FALSE(c.app.with_global_api);

  ASSERT_TRUE(c.build.dev_url.has_value());
  EXPECT_EQ(c.build.dev_url->scheme, "http");
  EXPECT_EQ(c.build.dev_url->port, 1420);
  EXPECT_EQ(c.build.dev_url->path, "/");
  EXPECT_EQ(c.build.frontend_dist, "../dist");
  EXPECT_FALSE(c.build.runner || c.build.before_dev_command || c.build.before_build_command ||
               c.build.before_bundle_command || c.build.features);

  EXPECT_TRUE(c.bundle.active);
  EXPECT_EQ(c.bundle.icon, (std::vector<std::string>{"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png",
                                                     "icons/icon.icns", "icons/icon.ico"}));
}

TEST(PackageInfo, NameVersionAndTexts) {
  AppContext ctx = build_app_context();
  const AppPackageInfo& p = ctx.package_info;
  EXPECT_EQ(p.name, ctx.config.product_name);
  EXPECT_EQ(p.name, "veltrane");
  EXPECT_EQ(p.crate_name, "veltrane");
  const SemVer configured = parse_semver(VELTRANE_VERSION).value();
  EXPECT_EQ(p.version, configured);
  EXPECT_EQ(compare_precedence(p.version, configured), std::strong_ordering::equal);
  EXPECT_EQ(p.authors.size(), 10u);
  EXPECT_EQ(p.description.size(), 11u);
  EXPECT_EQ(p.description.find("veltrane"), std::string_view::npos);
}

// The icon file's 16 x 16 bitmap, read here independently of the generator.
TEST(DefaultWindowIcon, EqualsTheIconFilesSmallBitmapTurnedTopDownRgba) {
  AppContext ctx = build_app_context();
  const Image& icon = *ctx.default_window_icon;
  EXPECT_EQ(icon.width, 16u);
  EXPECT_EQ(icon.height, 16u);
  ASSERT_EQ(icon.rgba.size(), 1024u);

  std::ifstream in(VELTRANE_ICON_FILE, std::ios::binary);
  std::vector<std::uint8_t> ico(std::istreambuf_iterator<char>(in), {});
  auto le32 = [&](std::size_t at) {
    return ico[at] | (ico[at + 1] << 8) | (ico[at + 2] << 16) | (std::uint32_t(ico[at + 3]) << 24);
  };
  ASSERT_GE(ico.size(), 22u);
  std::size_t offset = 0;
  for (std::size_t i = 0; i < std::size_t(ico[4] | (ico[5] << 8)); ++i) {
    std::size_t e = 6 + 16 * i;
    if (ico[e] == 16 && ico[e + 1] == 16 && le32(le32(e + 12)) == 40) offset = le32(e + 12);
  }
  ASSERT_NE(offset, 0u) << "no 16 x 16 bitmap in the icon file";
  const std::uint8_t* bgra = &ico[offset + 40];
  for (std::size_t y = 0; y < 16; ++y)
    for (std::size_t x = 0; x < 16; ++x) {
      const std::uint8_t* src = bgra + ((15 - y) * 16 + x) * 4;
      const std::uint8_t* dst = &icon.rgba[(y * 16 + x) * 4];
      ASSERT_EQ(dst[0], src[2]) << x << "," << y;
      ASSERT_EQ(dst[1], src[1]) << x << "," << y;
      ASSERT_EQ(dst[2], src[0]) << x << "," << y;
      ASSERT_EQ(dst[3], src[3]) << x << "," << y;
    }
  // A drawn icon, not an empty square: opaque corners differ from the transparent border.
  EXPECT_EQ(icon.rgba[3], 0u);
  EXPECT_EQ(icon.rgba[(8 * 16 + 8) * 4 + 3], 255u);
}

}  // namespace
}  // namespace veltrane
