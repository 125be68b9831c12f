#pragma once
// The application context: everything the executable carries about itself for the shell,
// built once at start-up from data generated when the executable is built.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veltrane/acl.hpp"
#include "veltrane/assets.hpp"
#include "veltrane/config.hpp"
#include "veltrane/glob.hpp"
#include "veltrane/panic.hpp"
#include "veltrane/semver.hpp"
#include "veltrane/url.hpp"

namespace veltrane {

// An image over borrowed RGBA bytes, rows top to bottom.
struct Image {
  std::span<const std::uint8_t> rgba;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const Image& o) const {
    return width == o.width && height == o.height && rgba.size() == o.rgba.size() &&
           std::equal(rgba.begin(), rgba.end(), o.rgba.begin());
  }
};

struct AppPackageInfo {
  std::string name;
  SemVer version;
  std::string_view authors;
  std::string_view description;
  std::string_view crate_name;
  bool operator==(const AppPackageInfo&) const = default;
};

struct AppContext {
  BuiltinConfig config;
  std::unique_ptr<Assets> assets;
  std::optional<Image> default_window_icon;
  std::optional<std::vector<std::uint8_t>> app_icon;
  AppPackageInfo package_info;
  AccessControl access;
  std::optional<std::vector<std::string>> plugin_scripts;
};

// Builds the context. Throws Panic when a built-in value does not parse or compile.
AppContext build_app_context();

// Equal configuration, asset keys and stored bytes, icon, package information, manifests
// and grants.
bool operator==(const AppContext& a, const AppContext& b);

}  // namespace veltrane
