#pragma once
// The built-in configuration: product, the window "main", security, build and bundle groups.
// Absent optional values stay absent; they are never turned into empty ones.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "veltrane/url.hpp"

namespace veltrane {

// A page address of a window: a path inside the embedded page, or an outside URL.
struct AppPath {
  std::string path;
  bool operator==(const AppPath&) const = default;
};
using WindowUrl = std::variant<AppPath, Url>;

enum class Theme : std::uint8_t { Light, Dark };
enum class TitleBarStyle : std::uint8_t { Visible = 0, Transparent = 1, Overlay = 2 };

struct Color {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
  bool operator==(const Color&) const = default;
};

struct WindowEffects {
  std::vector<std::string> effects;
  std::optional<std::string> state;
  std::optional<double> radius;
  std::optional<Color> color;
  bool operator==(const WindowEffects&) const = default;
};

// One window. The configuration file spells the fields in camelCase ("dragDropEnabled"),
// each multi-word field also in kebab-case ("drag-drop-enabled"), except "windowClassname".
struct WindowSettings {
  std::string label;
  bool create = true;
  WindowUrl url = AppPath{"index.html"};
  std::optional<std::string> user_agent;
  bool drag_drop_enabled = true;
  bool center = false;
  std::optional<double> x;
  std::optional<double> y;
  double width = 800.0;
  double height = 600.0;
  std::optional<double> min_width;
  std::optional<double> min_height;
  std::optional<double> max_width;
  std::optional<double> max_height;
  bool resizable = true;
  bool maximizable = true;
  bool minimizable = true;
  bool closable = true;
  std::string title;
  bool fullscreen = false;
  bool focus = true;
  bool transparent = false;
  bool maximized = false;
  bool visible = true;
  bool decorations = true;
  bool always_on_bottom = false;
  bool always_on_top = false;
  bool visible_on_all_workspaces = false;
  bool content_protected = false;
  bool skip_taskbar = false;
  std::optional<std::string> window_classname;
  std::optional<Theme> theme;
  TitleBarStyle title_bar_style = TitleBarStyle::Visible;
  bool hidden_title = false;
  bool accept_first_mouse = false;
  std::optional<std::string> tabbing_identifier;
  std::optional<std::string> additional_browser_args;
  bool shadow = true;
  std::optional<WindowEffects> window_effects;
  bool incognito = false;
  std::optional<std::string> parent;
  std::optional<Url> proxy_url;
  bool zoom_hotkeys_enabled = false;
  bool browser_extensions_enabled = false;
  bool use_https_scheme = false;
  std::optional<bool> devtools;
  std::optional<Color> background_color;

  bool operator==(const WindowSettings&) const = default;
};

struct AssetProtocol {
  std::vector<std::string> scope;  // allowed paths
  bool enable = false;
  bool operator==(const AssetProtocol&) const = default;
};

// Brownfield: the page talks to the command channel directly. Isolation: through a frame
// served from the directory.
struct SecurityPattern {
  enum class Kind : std::uint8_t { Brownfield, Isolation };
  Kind kind = Kind::Brownfield;
  std::string isolation_dir;
  bool operator==(const SecurityPattern&) const = default;
};

struct SecuritySettings {
  std::optional<std::string> csp;
  std::optional<std::string> dev_csp;
  bool freeze_prototype = false;
  // Off, or the list of policy directives the shell must leave alone.
  std::variant<bool, std::vector<std::string>> asset_policy_changes_disabled = false;
  AssetProtocol asset_protocol;
  SecurityPattern pattern;
  std::vector<nlohmann::json> capabilities;
  std::optional<nlohmann::json> headers;
  bool operator==(const SecuritySettings&) const = default;
};

struct AppSettings {
  std::vector<WindowSettings> windows;
  SecuritySettings security;
  std::optional<nlohmann::json> tray_icon;
  bool private_platform_api = false;
  bool with_global_api = false;  // publish the page library as a page global
  bool platform_app_id = false;
  bool operator==(const AppSettings&) const = default;
};

struct BuildSettings {
  std::optional<std::string> runner;
  std::optional<Url> dev_url;
  std::optional<std::string> frontend_dist;  // relative to the configuration's directory
  std::optional<std::string> before_dev_command;
  std::optional<std::string> before_build_command;
  std::optional<std::string> before_bundle_command;
  std::optional<std::vector<std::string>> features;
  bool operator==(const BuildSettings&) const = default;
};

struct BundleSettings {
  bool active = false;
  std::string targets = "all";
  bool create_updater_artifacts = false;
  std::optional<std::string> publisher;
  std::optional<std::string> homepage;
  std::vector<std::string> icon;
  std::optional<nlohmann::json> resources;
  std::optional<std::string> copyright;
  std::optional<std::string> license;
  std::optional<std::string> license_file;
  std::optional<std::string> category;
  std::optional<std::string> short_description;
  std::optional<std::string> long_description;
  std::optional<std::vector<std::string>> external_bin;
  bool use_local_tools_dir = false;
  std::optional<nlohmann::json> file_associations;
  nlohmann::json windows_packaging = nlohmann::json::object();
  nlohmann::json linux_packaging = nlohmann::json::object();
  nlohmann::json macos_packaging = nlohmann::json::object();
  nlohmann::json ios_packaging = nlohmann::json::object();
  nlohmann::json android_packaging = nlohmann::json::object();
  bool operator==(const BundleSettings&) const = default;
};

struct BuiltinConfig {
  std::optional<std::string> schema;
  std::string product_name;
  std::optional<std::string> main_binary_name;
  std::string version;
  std::string identifier;
  AppSettings app;
  BuildSettings build;
  BundleSettings bundle;
  std::map<std::string, nlohmann::json> plugins;
  bool operator==(const BuiltinConfig&) const = default;
};

}  // namespace veltrane
