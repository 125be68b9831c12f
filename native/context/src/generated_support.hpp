#pragma once
// What the generated data files use to build the context: the generated data itself
// (defined in the files the generator writes) and small builders that keep those files
// short.

#include <cstdint>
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

// The permission manifests and the resolved capability set as read-only tables; built into
// their maps at start-up. Runs are (first index, count) into a pool.
struct Run {
  std::uint16_t at = 0;
  std::uint16_t n = 0;
};
struct PermissionRow {
  std::string_view id;
  std::string_view description;
  Run allow, deny;                       // in texts
  std::int16_t scope_allow, scope_deny;  // in scope_lists; -1: absent
};
struct SetRow {
  std::string_view id;
  std::string_view description;
  Run members;  // in texts
};
struct ManifestRow {
  std::string_view key;
  SetRow default_permission;
  Run permissions;      // in permissions, in key order
  Run sets;             // in sets, in key order
  std::int16_t schema;  // in json_texts; -1: none
};
struct GrantRow {
  std::string_view key;  // consecutive rows of one key form its list
  std::string_view capability;
  std::string_view permission;
  Run windows, webviews;  // in texts
  bool remote;
  std::string_view remote_url;
};
struct ScopeRow {
  std::string_view key;
  std::int16_t allow, deny;  // in scope_lists; -1: empty
};
struct AclTables {
  std::span<const std::string_view> texts;       // command names, set members, labels
  std::span<const std::string_view> json_texts;  // scope entries and schemas, compact JSON
  std::span<const Run> scope_lists;              // runs of json_texts
  std::span<const PermissionRow> permissions;
  std::span<const SetRow> sets;
  std::span<const ManifestRow> manifests;  // in key order
  std::span<const GrantRow> allowed;       // in key order
  std::span<const GrantRow> denied;
  std::span<const ScopeRow> global_scopes;  // in key order
};
extern const AclTables acl_tables;

// Defined by the generated build file (one per variant).
BuiltinConfig builtin_config();
std::string_view package_version_text();

// Built from acl_tables.
ManifestTable manifest_table();
CapabilitySet capability_set();

template <class T>
T unwrap(Result<T> result) {
  if (!result) panic_unwrap(result.error());
  return std::move(result).value();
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

}  // namespace veltrane::generated
