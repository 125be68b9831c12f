// The manifest table and the capability set, built from the generated read-only tables.
#include "generated_support.hpp"

namespace veltrane::generated {
namespace {

std::vector<std::string> texts_of(Run run) {
  std::vector<std::string> out;
  out.reserve(run.n);
  for (std::uint16_t i = 0; i < run.n; ++i) out.emplace_back(acl_tables.texts[run.at + i]);
  return out;
}

std::vector<json> json_list(std::int16_t list) {
  std::vector<json> out;
  if (list < 0) return out;
  Run run = acl_tables.scope_lists[static_cast<std::size_t>(list)];
  out.reserve(run.n);
  for (std::uint16_t i = 0; i < run.n; ++i) out.push_back(json::parse(acl_tables.json_texts[run.at + i]));
  return out;
}

std::optional<std::vector<json>> scope_of(std::int16_t list) {
  if (list < 0) return std::nullopt;
  return json_list(list);
}

PermissionSetEntry set_of(const SetRow& row) {
  return PermissionSetEntry{std::string(row.id), std::string(row.description), texts_of(row.members)};
}

std::vector<GlobPattern> patterns_of(Run run) {
  std::vector<GlobPattern> out;
  out.reserve(run.n);
  for (std::uint16_t i = 0; i < run.n; ++i) out.push_back(unwrap(GlobPattern::compile(acl_tables.texts[run.at + i])));
  return out;
}

void fill_grants(std::span<const GrantRow> rows, std::map<std::string, std::vector<CommandGrant>>& map) {
  for (std::size_t i = 0; i < rows.size();) {
    std::size_t end = i;
    while (end < rows.size() && rows[end].key == rows[i].key) ++end;
    std::vector<CommandGrant> grants;
    grants.reserve(end - i);
    for (; i < end; ++i) {
      const GrantRow& row = rows[i];
      CommandGrant g;
      if (row.remote) {
        g.context.kind = ExecutionContext::Kind::Remote;
        g.context.url = unwrap(GlobPattern::compile(row.remote_url));
      }
      g.capability = std::string(row.capability);
      g.permission = std::string(row.permission);
      g.windows = patterns_of(row.windows);
      g.webviews = patterns_of(row.webviews);
      grants.push_back(std::move(g));
    }
    map.emplace_hint(map.end(), std::string(rows[end - 1].key), std::move(grants));
  }
}

}  // namespace

ManifestTable manifest_table() {
  ManifestTable table;
  for (const ManifestRow& m : acl_tables.manifests) {
    PermissionManifest manifest;
    manifest.default_permission = set_of(m.default_permission);
    for (std::uint16_t i = 0; i < m.permissions.n; ++i) {
      const PermissionRow& row = acl_tables.permissions[m.permissions.at + i];
      PermissionEntry e;
      e.identifier = std::string(row.id);
      e.description = std::string(row.description);
      e.commands_allow = texts_of(row.allow);
      e.commands_deny = texts_of(row.deny);
      e.scope_allow = scope_of(row.scope_allow);
      e.scope_deny = scope_of(row.scope_deny);
      manifest.permissions.emplace_hint(manifest.permissions.end(), std::string(row.id), std::move(e));
    }
    for (std::uint16_t i = 0; i < m.sets.n; ++i) {
      const SetRow& row = acl_tables.sets[m.sets.at + i];
      manifest.permission_sets.emplace_hint(manifest.permission_sets.end(), std::string(row.id), set_of(row));
    }
    if (m.schema >= 0)
      manifest.global_scope_schema = json::parse(acl_tables.json_texts[static_cast<std::size_t>(m.schema)]);
    table.emplace_hint(table.end(), std::string(m.key), std::move(manifest));
  }
  return table;
}

CapabilitySet capability_set() {
  CapabilitySet set;
  fill_grants(acl_tables.allowed, set.allowed_commands);
  fill_grants(acl_tables.denied, set.denied_commands);
  for (const ScopeRow& row : acl_tables.global_scopes)
    set.global_scopes.emplace_hint(set.global_scopes.end(), std::string(row.key),
                                   ScopeGrant{json_list(row.allow), json_list(row.deny)});
  return set;
}

}  // namespace veltrane::generated
