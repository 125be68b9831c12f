#include "veltrane/app_context.hpp"

#include "generated_support.hpp"

namespace veltrane {

AppContext build_app_context() {
  namespace gen = generated;
  BuiltinConfig config = gen::builtin_config();
  std::unique_ptr<Assets> assets =
      std::make_unique<EmbeddedAssets>(gen::asset_entries, gen::global_csp_hashes, gen::page_csp_hashes);
  Image icon{gen::icon_rgba, gen::icon_width, gen::icon_height};
  AppPackageInfo package{config.product_name, gen::unwrap(parse_semver(gen::package_version_text())),
                         gen::package_authors, gen::package_description, gen::package_crate_name};
  ManifestTable manifests = gen::manifest_table();
  CapabilitySet capabilities = gen::capability_set();
  AccessControl access(std::move(manifests), std::move(capabilities));
  return AppContext{std::move(config),  std::move(assets), icon,        std::nullopt,
                    std::move(package), std::move(access), std::nullopt};
}

bool operator==(const AppContext& a, const AppContext& b) {
  auto entries = [](const Assets* assets) {
    std::vector<std::pair<std::string, std::vector<std::uint8_t>>> out;
    if (assets)
      assets->iter([&](std::string_view key, std::span<const std::uint8_t> bytes) {
        out.emplace_back(std::string(key), std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
      });
    return out;
  };
  return a.config == b.config && entries(a.assets.get()) == entries(b.assets.get()) &&
         a.default_window_icon == b.default_window_icon && a.app_icon == b.app_icon &&
         a.package_info == b.package_info && a.access == b.access && a.plugin_scripts == b.plugin_scripts;
}

}  // namespace veltrane
