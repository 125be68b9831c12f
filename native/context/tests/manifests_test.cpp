/*
 * Checks the built permission manifests against fixed counts, identifier rules, default member
 * order, scope entry shapes and schema headers. It then compares the whole table and the
 * capability set with a JSON dump file. table() builds the context once and shares it. The dump
 * test builds a second context of its own to reach the capabilities. The counts here agree with
 * the rows in manifest_tables_test.cpp: 302 command permissions outside fs and opener, 75 fs
 * scopes holding 145 patterns, and 151 fs sets.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "veltrane/app_context.hpp"

namespace veltrane {
namespace {

using nlohmann::json;

// Same one-time static build as in manifest_tables_test.cpp, kept local to this file.
const ManifestTable& table() {
  static const AppContext ctx = build_app_context();
  return ctx.access.manifests();
}

// Rows are walked in step with the table's iteration, so they must be listed in key order. Command
// manifests hold two permissions per command, for example core:window with 73 commands holds 146.
TEST(ManifestTable, ThirteenManifestsInKeyOrderWithTheirCounts) {
  struct Row {
    const char* key;
    std::size_t permissions, sets, default_members;
    bool schema;
  };
  const Row rows[] = {
      {"autostart", 6, 0, 3, false},     {"core", 0, 0, 9, false},           {"core:app", 14, 0, 3, false},
      {"core:event", 8, 0, 4, false},    {"core:image", 10, 0, 5, false},    {"core:menu", 44, 0, 22, false},
      {"core:path", 16, 0, 8, false},    {"core:resources", 2, 0, 1, false}, {"core:tray", 22, 0, 11, false},
      {"core:webview", 34, 0, 4, false}, {"core:window", 146, 0, 25, false}, {"fs", 136, 151, 3, true},
      {"opener", 7, 0, 3, true},
  };
  // Checked before the loop so that rows[i++] never reads past the array.
  ASSERT_EQ(table().size(), std::size(rows));
  std::size_t i = 0, permissions = 0, sets = 0, members = 0, schemas = 0;
  for (const auto& [key, m] : table()) {
    const Row& r = rows[i++];
    EXPECT_EQ(key, r.key);
    EXPECT_EQ(m.permissions.size(), r.permissions) << key;
    EXPECT_EQ(m.permission_sets.size(), r.sets) << key;
    ASSERT_TRUE(m.default_permission.has_value()) << key;
    EXPECT_EQ(m.default_permission->identifier, "default") << key;
    EXPECT_EQ(m.default_permission->permissions.size(), r.default_members) << key;
    EXPECT_EQ(m.global_scope_schema.has_value(), r.schema) << key;
    // The identifier "default" belongs only to default_permission and is never a plain permission
    // or a set.
    EXPECT_FALSE(m.permissions.count("default")) << key;
    EXPECT_FALSE(m.permission_sets.count("default")) << key;
    permissions += m.permissions.size();
    sets += m.permission_sets.size();
    members += m.default_permission->permissions.size();
    // The bool adds as 0 or 1, counting the manifests that carry a schema.
    schemas += m.global_scope_schema.has_value();
  }
  EXPECT_EQ(permissions, 445u);
  EXPECT_EQ(sets, 151u);
  EXPECT_EQ(members, 101u);
  EXPECT_EQ(schemas, 2u);
  EXPECT_FALSE(table().count("core:unknown"));
  EXPECT_FALSE(table().count("window"));
}

TEST(ManifestTable, EveryPermissionIsKeyedByItsIdentifierAndDescribed) {
  for (const auto& [key, m] : table()) {
    for (const auto& [id, p] : m.permissions) {
      EXPECT_EQ(id, p.identifier) << key;
      EXPECT_TRUE(p.description.has_value()) << key << ":" << id;
      EXPECT_FALSE(p.version.has_value()) << key << ":" << id;
      EXPECT_FALSE(p.platforms.has_value()) << key << ":" << id;
      // Identifiers must be unique across a manifest's permissions and sets, or the two lookups
      // would be ambiguous.
      EXPECT_FALSE(m.permission_sets.count(id)) << key << ":" << id << " is also a set";
    }
    for (const auto& [id, s] : m.permission_sets) EXPECT_EQ(id, s.identifier) << key;
  }
}

struct EntryCase {
  const char* manifest;
  const char* id;
  std::vector<std::string> allow, deny;
  // Left as nullptr where the description is already fixed by another test.
  const char* description;  // nullptr: not checked
};

TEST(ManifestTable, CommandPermissionsFollowTheRuleExactly) {
  const EntryCase cases[] = {
      {"autostart",
       "allow-is-enabled",
       {"is_enabled"},
       {},
       "Enables the is_enabled command without any pre-configured scope."},
      {"autostart",
       "deny-is-enabled",
       {},
       {"is_enabled"},
       "Denies the is_enabled command without any pre-configured scope."},
      {"core:menu", "allow-is-enabled", {"is_enabled"}, {}, nullptr},
      {"core:window", "allow-is-enabled", {"is_enabled"}, {}, nullptr},
      {"core:menu",
       "deny-remove-at",
       {},
       {"remove_at"},
       "Denies the remove_at command without any pre-configured scope."},
      {"core:tray",
       "allow-set-show-menu-on-left-click",
       {"set_show_menu_on_left_click"},
       {},
       "Enables the set_show_menu_on_left_click command without any pre-configured scope."},
      {"core:window",
       "deny-scale-factor",
       {},
       {"scale_factor"},
       "Denies the scale_factor command without any pre-configured scope."},
      {"core:resources", "deny-close", {}, {"close"}, "Denies the close command without any pre-configured scope."},
      {"fs", "allow-write-file", {"write_file", "open", "write"}, {}, nullptr},
      {"fs", "deny-write-file", {}, {"write_file"}, nullptr},
      {"fs", "allow-read-text-file-lines", {"read_text_file_lines", "read_text_file_lines_next"}, {}, nullptr},
      {"opener",
       "deny-reveal-item-in-dir",
       {},
       {"reveal_item_in_dir"},
       "Denies the reveal_item_in_dir command without any pre-configured scope."},
  };
  for (const auto& c : cases) {
    const auto& perms = table().at(c.manifest).permissions;
    auto it = perms.find(c.id);
    // find is used instead of at, so a missing identifier reports its manifest and id instead of
    // throwing.
    ASSERT_NE(it, perms.end()) << c.manifest << ":" << c.id;
    const PermissionEntry& e = it->second;
    EXPECT_EQ(e.commands_allow, c.allow) << c.manifest << ":" << c.id;
    EXPECT_EQ(e.commands_deny, c.deny) << c.manifest << ":" << c.id;
    EXPECT_FALSE(e.scope_allow.has_value()) << c.manifest << ":" << c.id;
    EXPECT_FALSE(e.scope_deny.has_value()) << c.manifest << ":" << c.id;
    if (c.description) {
      EXPECT_EQ(e.description, c.description) << c.manifest << ":" << c.id;
    }
  }
  // All pairs of autostart and the nine core manifests: no scope lists at all.
  std::size_t pairs = 0;
  for (const auto& [key, m] : table()) {
    if (key == "fs" || key == "opener") continue;
    for (const auto& [id, e] : m.permissions) {
      ++pairs;
      EXPECT_FALSE(e.scope_allow || e.scope_deny) << key << ":" << id;
      EXPECT_EQ(e.commands_allow.size() + e.commands_deny.size(), 1u) << key << ":" << id;
    }
  }
  // 302 is the sum of the permission counts of the eleven manifests other than fs and opener, each
  // entry being one command.
  EXPECT_EQ(pairs, 302u);
}

TEST(ManifestTable, DefaultMembersKeepTheirOrder) {
  EXPECT_EQ(table().at("autostart").default_permission->permissions,
            (std::vector<std::string>{"allow-enable", "allow-disable", "allow-is-enabled"}));
  // The permissions map iterates in sorted key order, so "allow-disable" comes first even though
  // the default set lists "allow-enable" first. Member order is kept only in the default set.
  EXPECT_EQ(table().at("autostart").permissions.begin()->first, "allow-disable");
  const auto& autostart = *table().at("autostart").default_permission;
  EXPECT_EQ(autostart.description.size(), 212u);
  EXPECT_TRUE(autostart.description.ends_with("\n\n"));
  EXPECT_NE(autostart.description.find("\n#### Granted Permissions\n"), std::string::npos);

  const auto& core = *table().at("core").default_permission;
  EXPECT_EQ(core.permissions,
            (std::vector<std::string>{"core:path:default", "core:event:default", "core:window:default",
                                      "core:webview:default", "core:app:default", "core:image:default",
                                      "core:resources:default", "core:menu:default", "core:tray:default"}));
  EXPECT_EQ(core.description.size(), 250u);
  EXPECT_TRUE(core.description.starts_with("Default core plugins set which includes:\n- 'core:path:default'\n"));
  EXPECT_TRUE(core.description.ends_with("- 'core:tray:default'\n"));
  EXPECT_TRUE(table().at("core").permissions.empty());
  EXPECT_TRUE(table().at("core").permission_sets.empty());

  const auto& menu = table().at("core:menu");
  EXPECT_EQ(menu.default_permission->permissions.front(), "allow-new");
  EXPECT_EQ(menu.default_permission->permissions.back(), "allow-set-icon");
  EXPECT_EQ(menu.permissions.begin()->first, "allow-append");
  // "deny-text" is last in key order, which shows the map is sorted rather than grouped by allow
  // and deny.
  EXPECT_EQ(menu.permissions.rbegin()->first, "deny-text");
  EXPECT_EQ(table().at("opener").default_permission->permissions,
            (std::vector<std::string>{"allow-open-url", "allow-reveal-item-in-dir", "allow-default-urls"}));
}

TEST(ManifestTable, ScopePermissionsHoldObjectEntriesAndAbsentDenyLists) {
  const auto& fs = table().at("fs");
  const PermissionEntry& appconfig = fs.permissions.at("scope-appconfig");
  EXPECT_TRUE(appconfig.commands_allow.empty());
  EXPECT_TRUE(appconfig.commands_deny.empty());
  ASSERT_TRUE(appconfig.scope_allow.has_value());
  // A top-level scope holds the folder itself and its direct children, each as a {"path": ...}
  // object.
  EXPECT_EQ(*appconfig.scope_allow, (std::vector<json>{{{"path", "$APPCONFIG"}}, {{"path", "$APPCONFIG/*"}}}));
  EXPECT_FALSE(appconfig.scope_deny.has_value());
  // "scope" has neither commands nor scope lists.
  EXPECT_FALSE(fs.permissions.at("scope").scope_allow.has_value());
  EXPECT_TRUE(fs.permission_sets.count("deny-default"));
  EXPECT_FALSE(fs.permissions.count("deny-default"));

  std::size_t with_scope = 0, entries = 0;
  for (const auto& [id, e] : fs.permissions)
    if (e.scope_allow) {
      ++with_scope;
      entries += e.scope_allow->size();
      for (const json& entry : *e.scope_allow) {
        // Checked before size() and contains(), which assume an object.
        ASSERT_TRUE(entry.is_object()) << id;
        EXPECT_EQ(entry.size(), 1u) << id;
        EXPECT_TRUE(entry.contains("path")) << id;
      }
    }
  // 25 directory stems times three scopes each.
  EXPECT_EQ(with_scope, 75u);
  // "app" contributes 25 patterns (10 + 5 + 10) and each of the other 24 stems contributes 5.
  EXPECT_EQ(entries, 145u);

  const PermissionEntry& urls = table().at("opener").permissions.at("allow-default-urls");
  EXPECT_TRUE(urls.commands_allow.empty() && urls.commands_deny.empty());
  EXPECT_EQ(
      *urls.scope_allow,
      (std::vector<json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}));
  EXPECT_FALSE(urls.scope_deny.has_value());
}

TEST(ManifestTable, SchemasAreDraft07Objects) {
  for (const char* key : {"fs", "opener"}) {
    const json& schema = *table().at(key).global_scope_schema;
    EXPECT_EQ(schema.at("$schema"), "http://json-schema.org/draft-07/schema#") << key;
    EXPECT_TRUE(schema.at("anyOf").is_array()) << key;
    // The top level offers only the anyOf alternatives and carries no "type" of its own.
    EXPECT_FALSE(schema.contains("type")) << key;
  }
  EXPECT_EQ(table().at("fs").global_scope_schema->at("title"), "FsScopeEntry");
  EXPECT_EQ(table().at("opener").global_scope_schema->at("title"), "OpenerScopeEntry");
}

// The dump is written from the generator's own reading of the data files; the context is
// built from the C++ the generator wrote. Equal JSON shows that every text, list, scope
// entry and schema survived the trip through generated source.
json to_dump(const PermissionSetEntry& s) {
  // Uses the dump's field names.
  return {{"identifier", s.identifier}, {"description", s.description}, {"permissions", s.permissions}};
}

// Adds "scope", and within it "allow" or "deny", only when that list exists, so an absent list
// compares as a missing key rather than null. *e.description relies on every permission having a
// description, which EveryPermissionIsKeyedByItsIdentifierAndDescribed checks.
json to_dump(const ManifestTable& t) {
  json out = json::object();
  for (const auto& [key, m] : t) {
    json perms = json::object(), sets = json::object();
    for (const auto& [id, e] : m.permissions) {
      json p = {{"identifier", e.identifier},
                {"description", *e.description},
                {"commands", {{"allow", e.commands_allow}, {"deny", e.commands_deny}}}};
      if (e.scope_allow || e.scope_deny) {
        p["scope"] = json::object();
        if (e.scope_allow) p["scope"]["allow"] = *e.scope_allow;
        if (e.scope_deny) p["scope"]["deny"] = *e.scope_deny;
      }
      perms[id] = p;
    }
    for (const auto& [id, set] : m.permission_sets) sets[id] = to_dump(set);
    out[key] = {{"default_permission", to_dump(*m.default_permission)},
                {"permissions", perms},
                {"permission_sets", sets},
                {"global_scope_schema", m.global_scope_schema ? *m.global_scope_schema : json(nullptr)}};
  }
  return out;
}

TEST(ResolvedAclDump, EqualsTheBuiltContextEntryByEntry) {
  // VELTRANE_ACL_DUMP is the dump file's path, supplied by the build as a macro.
  std::ifstream in(VELTRANE_ACL_DUMP);
  ASSERT_TRUE(in) << VELTRANE_ACL_DUMP;
  json dump = json::parse(in);
  const json built = to_dump(table());
  // Comparing sizes first catches manifests that exist only in the dump, which the per-key loop
  // below would not visit.
  ASSERT_EQ(dump.at("manifests").size(), built.size());
  // Comparing per key makes a failure name the manifest that differs.
  for (auto it = built.begin(); it != built.end(); ++it)
    EXPECT_EQ(dump.at("manifests").at(it.key()), it.value()) << it.key();

  const json& cs = dump.at("capability_set");
  // A separate static from table()'s, built on first use, because the capability set is reached
  // through the context's access member.
  static const AppContext ctx = build_app_context();
  const CapabilitySet& set = ctx.access.capabilities();
  ASSERT_EQ(cs.at("allowed_commands").size(), set.allowed_commands.size());
  for (const auto& [key, grants] : set.allowed_commands) {
    const json& list = cs.at("allowed_commands").at(key);
    ASSERT_EQ(list.size(), grants.size()) << key;
    for (std::size_t i = 0; i < grants.size(); ++i) {
      EXPECT_EQ(list[i].at("capability"), grants[i].capability) << key;
      EXPECT_EQ(list[i].at("permission"), grants[i].permission) << key;
      // Only the first window's source is compared, against a one-element array.
      EXPECT_EQ(list[i].at("windows"), json::array({grants[i].windows.at(0).source()})) << key;
    }
  }
  EXPECT_TRUE(cs.at("denied_commands").empty());
  EXPECT_TRUE(cs.at("command_scopes").empty());
  // Every global scope in the built set must appear in the dump with the same allow and deny
  // lists.
  for (const auto& [key, g] : set.global_scopes)
    EXPECT_EQ(cs.at("global_scopes").at(key), (json{{"allow", g.allow}, {"deny", g.deny}})) << key;
  // One grant is compared in full, including the context, webviews and scope_id fields that the
  // loop above does not check.
  const json& grant = cs.at("allowed_commands").at("plugin:fs|mkdir").at(0);
  EXPECT_EQ(grant, (json{{"context", "local"},
                         {"capability", "default"},
                         {"permission", "write-all"},
                         {"windows", {"main"}},
                         {"webviews", json::array()},
                         {"scope_id", nullptr}}));
}

}  // namespace
}  // namespace veltrane
