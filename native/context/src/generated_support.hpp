#pragma once
// What the generated data files use to build the context: the generated data itself
// (defined in the files the generator writes) and small builders that keep those files
// short.

#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "veltrane/app_context.hpp"

namespace veltrane::generated {

// Defined by the generated asset file.
extern const std::span<const AssetEntry> asset_entries;
extern const std::span<const CspHash> global_csp_hashes;
extern const std::span<const PageHashes> page_csp_hashes;
extern const std::span<const std::uint8_t> icon_rgba;
extern const std::uint32_t icon_width;
extern const std::uint32_t icon_height;
extern const std::string_view package_authors;
extern const std::string_view package_description;
extern const std::string_view package_crate_name;

// Defined by the generated build file (one per variant).
BuiltinConfig builtin_config();
std::string_view package_version_text();
ManifestTable manifest_table();
CapabilitySet capability_set();

template <class T>
T unwrap(std::variant<T, std::string> result) {
  if (auto* error = std::get_if<std::string>(&result)) panic_unwrap(*error);
  return std::move(std::get<T>(result));
}

using nlohmann::json;

inline json jobj(std::initializer_list<std::pair<std::string_view, json>> members) {
  json o = json::object();
  for (const auto& [k, v] : members) o.emplace(std::string(k), v);
  return o;
}

inline json jarr(std::initializer_list<json> items) {
  json a = json::array();
  for (const json& v : items) a.push_back(v);
  return a;
}

inline std::vector<std::string> texts(std::initializer_list<std::string_view> items) {
  std::vector<std::string> out;
  out.reserve(items.size());
  for (std::string_view s : items) out.emplace_back(s);
  return out;
}

inline std::optional<std::vector<json>> scope(std::initializer_list<json> entries) {
  return std::vector<json>(entries);
}

inline void put(std::map<std::string, PermissionEntry>& map, std::string_view id,
                std::string_view description, std::initializer_list<std::string_view> allow,
                std::initializer_list<std::string_view> deny,
                std::optional<std::vector<json>> scope_allow = std::nullopt,
                std::optional<std::vector<json>> scope_deny = std::nullopt) {
  PermissionEntry e;
  e.identifier = std::string(id);
  e.description = std::string(description);
  e.commands_allow = texts(allow);
  e.commands_deny = texts(deny);
  e.scope_allow = std::move(scope_allow);
  e.scope_deny = std::move(scope_deny);
  map.emplace_hint(map.end(), std::string(id), std::move(e));
}

inline PermissionSetEntry set_entry(std::string_view id, std::string_view description,
                                    std::initializer_list<std::string_view> members) {
  return PermissionSetEntry{std::string(id), std::string(description), texts(members)};
}

inline void put_set(std::map<std::string, PermissionSetEntry>& map, std::string_view id,
                    std::string_view description, std::initializer_list<std::string_view> members) {
  map.emplace_hint(map.end(), std::string(id), set_entry(id, description, members));
}

inline std::vector<GlobPattern> patterns(std::initializer_list<std::string_view> sources) {
  std::vector<GlobPattern> out;
  out.reserve(sources.size());
  for (std::string_view s : sources) out.push_back(unwrap(GlobPattern::compile(s)));
  return out;
}

inline CommandGrant grant(std::string_view capability, std::string_view permission,
                          std::initializer_list<std::string_view> windows,
                          std::initializer_list<std::string_view> webviews,
                          std::optional<std::string_view> remote_url = std::nullopt) {
  CommandGrant g;
  if (remote_url) {
    g.context.kind = ExecutionContext::Kind::Remote;
    g.context.url = unwrap(GlobPattern::compile(*remote_url));
  }
  g.capability = std::string(capability);
  g.permission = std::string(permission);
  g.windows = patterns(windows);
  g.webviews = patterns(webviews);
  return g;
}

}  // namespace veltrane::generated
