#include "acl_gen.hpp"

#include <algorithm>
#include <fstream>
#include <functional>
#include <set>

#include "cxx.hpp"

namespace gen {
namespace fs = std::filesystem;
using nlohmann::json;
using namespace veltrane;

namespace {

json read_json(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path.string());
  try {
    return json::parse(in);
  } catch (const json::exception& e) {
    throw Failure(path.string() + ": not valid JSON: " + e.what());
  }
}

void only_members(const json& obj, std::initializer_list<const char*> allowed, const std::string& where) {
  if (!obj.is_object()) throw Failure(where + ": expected an object");
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    bool known = false;
    for (const char* a : allowed) known = known || it.key() == a;
    if (!known) throw Failure(where + ": unknown member \"" + it.key() + "\"");
  }
}

std::string text(const json& obj, const char* name, const std::string& where) {
  auto it = obj.find(name);
  if (it == obj.end() || !it->is_string()) throw Failure(where + ": \"" + name + "\" must be a text");
  return it->get<std::string>();
}

std::vector<std::string> text_list(const json& v, const std::string& where) {
  if (!v.is_array()) throw Failure(where + ": expected a list of texts");
  std::vector<std::string> out;
  for (const json& e : v) {
    if (!e.is_string()) throw Failure(where + ": expected a list of texts");
    out.push_back(e.get<std::string>());
  }
  return out;
}

std::string hyphens(std::string s) {
  for (char& c : s)
    if (c == '_') c = '-';
  return s;
}

// "core:window:allow-close" -> ("core:window", "allow-close").
std::pair<std::string, std::string> split_reference(const std::string& ref) {
  std::size_t colon = ref.rfind(':');
  if (colon == std::string::npos) return {"", ref};
  return {ref.substr(0, colon), ref.substr(colon + 1)};
}

// The plugin name commands travel under: "core:window" -> "window", "fs" -> "fs".
std::string channel_name(const std::string& key) { return key.rfind("core:", 0) == 0 ? key.substr(5) : key; }

bool holds(const PermissionManifest& m, const std::string& id) {
  return id == "default" ? m.default_permission.has_value() : m.permissions.count(id) || m.permission_sets.count(id);
}

}  // namespace

std::string manifest_file_name(const std::string& key) {
  std::string name = key;
  for (char& c : name)
    if (c == ':') c = '-';
  return name + ".json";
}

LoadedManifests load_manifests(const fs::path& dir) {
  LoadedManifests out;
  if (!fs::is_directory(dir)) throw Failure("permission manifest directory not found: " + dir.string());
  std::vector<fs::path> files;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.is_regular_file() && e.path().extension() == ".json") files.push_back(e.path());
  std::sort(files.begin(), files.end());

  for (const fs::path& file : files) {
    const std::string where = file.string();
    json doc = read_json(file);
    only_members(doc, {"key", "default", "commands", "permissions", "sets", "global_scope_schema"}, where);
    std::string key = text(doc, "key", where);
    if (manifest_file_name(key) != file.filename().string())
      throw Failure(where + ": the manifest of \"" + key + "\" belongs in " + manifest_file_name(key));
    PermissionManifest m;

    if (!doc.contains("default")) throw Failure(where + ": no default permission");
    const json& def = doc["default"];
    only_members(def, {"description", "permissions"}, where + " default");
    m.default_permission = PermissionSetEntry{"default", text(def, "description", where + " default"),
                                              text_list(def.value("permissions", json::array()), where + " default")};

    std::vector<std::string> commands = text_list(doc.value("commands", json::array()), where + " commands");
    for (const std::string& c : commands) {
      for (const char* kind : {"allow", "deny"}) {
        PermissionEntry e;
        e.identifier = std::string(kind) + "-" + hyphens(c);
        bool allow = kind[0] == 'a';
        e.description =
            std::string(allow ? "Enables" : "Denies") + " the " + c + " command without any pre-configured scope.";
        (allow ? e.commands_allow : e.commands_deny).push_back(c);
        if (!m.permissions.emplace(e.identifier, e).second)
          throw Failure(where + ": command \"" + c + "\" listed twice");
      }
    }

    std::set<std::string> verbatim;
    for (const json& p : doc.value("permissions", json::array())) {
      std::string id = text(p, "identifier", where + " permission");
      const std::string pw = where + " permission \"" + id + "\"";
      only_members(p, {"identifier", "description", "commands", "scope"}, pw);
      if (!verbatim.insert(id).second) throw Failure(pw + ": listed twice");
      PermissionEntry e;
      e.identifier = id;
      e.description = text(p, "description", pw);
      if (!p.contains("commands")) throw Failure(pw + ": no \"commands\"");
      const json& cmds = p["commands"];
      only_members(cmds, {"allow", "deny"}, pw + " commands");
      if (!cmds.contains("allow") || !cmds.contains("deny"))
        throw Failure(pw + ": \"commands\" needs both \"allow\" and \"deny\"");
      e.commands_allow = text_list(cmds["allow"], pw + " commands.allow");
      e.commands_deny = text_list(cmds["deny"], pw + " commands.deny");
      if (p.contains("scope")) {
        const json& sc = p["scope"];
        only_members(sc, {"allow", "deny"}, pw + " scope");
        if (sc.contains("allow")) {
          if (!sc["allow"].is_array()) throw Failure(pw + ": scope.allow must be a list");
          e.scope_allow = std::vector<json>(sc["allow"].begin(), sc["allow"].end());
        }
        if (sc.contains("deny")) {
          if (!sc["deny"].is_array()) throw Failure(pw + ": scope.deny must be a list");
          e.scope_deny = std::vector<json>(sc["deny"].begin(), sc["deny"].end());
        }
      }
      m.permissions.insert_or_assign(id, std::move(e));  // replaces a rule-made entry
    }

    for (const json& s : doc.value("sets", json::array())) {
      std::string id = text(s, "identifier", where + " set");
      const std::string sw = where + " set \"" + id + "\"";
      only_members(s, {"identifier", "description", "permissions"}, sw);
      PermissionSetEntry set{id, text(s, "description", sw), text_list(s.value("permissions", json::array()), sw)};
      if (m.permissions.count(id)) throw Failure(sw + ": a permission has the same identifier");
      if (!m.permission_sets.emplace(id, std::move(set)).second) throw Failure(sw + ": listed twice");
    }
    if (m.permissions.count("default") || m.permission_sets.count("default"))
      throw Failure(where + ": \"default\" is the default permission's identifier alone");
    if (doc.contains("global_scope_schema")) m.global_scope_schema = doc["global_scope_schema"];

    if (out.table.count(key)) throw Failure(where + ": plugin \"" + key + "\" has two manifests");
    out.commands[key] = commands;
    out.table.emplace(key, std::move(m));
    out.files.push_back(file);
  }

  // Every member of every set names something that exists.
  // Not a structured binding: clang 14 cannot capture one in the lambda.
  for (const auto& entry : out.table) {
    const std::string& key = entry.first;
    const PermissionManifest& m = entry.second;
    auto check_set = [&](const PermissionSetEntry& set) {
      for (const std::string& member : set.permissions) {
        auto [ref_key, id] = split_reference(member);
        if (ref_key.empty()) ref_key = key;
        auto target = out.table.find(ref_key);
        if (target == out.table.end())
          throw Failure("permission manifest file not found: " + (dir / manifest_file_name(ref_key)).string() +
                        " (plugin \"" + ref_key + "\", named by \"" + key + ":" + set.identifier + "\")");
        if (!holds(target->second, id))
          throw Failure("unknown permission \"" + member + "\" in \"" + key + ":" + set.identifier + "\"");
      }
    };
    check_set(*m.default_permission);
    for (const auto& [id, set] : m.permission_sets) check_set(set);
  }
  return out;
}

namespace {

struct Capability {
  std::string identifier;
  std::vector<ExecutionContext> contexts;
  std::vector<std::string> windows;
  std::vector<std::string> webviews;
  std::vector<std::string> permissions;
};

Capability read_capability(const fs::path& file) {
  const std::string where = file.string();
  json doc = read_json(file);
  only_members(doc, {"identifier", "description", "windows", "webviews", "local", "remote", "permissions"}, where);
  Capability c;
  c.identifier = text(doc, "identifier", where);
  c.windows = text_list(doc.value("windows", json::array()), where + " windows");
  c.webviews = text_list(doc.value("webviews", json::array()), where + " webviews");
  c.permissions = text_list(doc.value("permissions", json::array()), where + " permissions");
  if (doc.value("local", true)) c.contexts.push_back(ExecutionContext{});
  if (doc.contains("remote")) {
    only_members(doc["remote"], {"urls"}, where + " remote");
    for (const std::string& url : text_list(doc["remote"].value("urls", json::array()), where + " remote.urls")) {
      auto compiled = GlobPattern::compile(url);
      if (!compiled) throw Failure(where + ": remote URL pattern \"" + url + "\": " + compiled.error());
      c.contexts.push_back(ExecutionContext{ExecutionContext::Kind::Remote, *compiled});
    }
  }
  for (const auto* list : {&c.windows, &c.webviews})
    for (const std::string& label : *list)
      if (auto compiled = GlobPattern::compile(label); !compiled)
        throw Failure(where + ": label pattern \"" + label + "\": " + compiled.error());
  if (c.windows.empty() && c.webviews.empty()) throw Failure(where + ": names no window and no web view");
  return c;
}

std::vector<GlobPattern> compile_all(const std::vector<std::string>& sources) {
  std::vector<GlobPattern> out;
  for (const std::string& s : sources) out.push_back(GlobPattern::compile(s).value());
  return out;
}

}  // namespace

ResolvedCapabilities resolve_capabilities(const LoadedManifests& manifests,
                                          const std::vector<fs::path>& capability_files,
                                          const fs::path& permissions_dir) {
  ResolvedCapabilities out;
  CapabilitySet& cs = out.set;
  std::set<std::string> capability_ids;

  for (const fs::path& file : capability_files) {
    Capability cap = read_capability(file);
    if (!capability_ids.insert(cap.identifier).second)
      throw Failure(file.string() + ": capability \"" + cap.identifier + "\" defined twice");
    const std::string where = file.string();

    auto add_grants = [&](std::map<std::string, std::vector<CommandGrant>>& map, const std::string& key,
                          const std::string& permission_id, const std::vector<std::string>& cmds,
                          const std::string& via) {
      const auto& known = manifests.commands.at(key);
      for (const std::string& c : cmds) {
        if (std::find(known.begin(), known.end(), c) == known.end())
          throw Failure(where + ": unknown command \"" + c + "\" of plugin \"" + key + "\" (allowed by \"" + key + ":" +
                        permission_id + "\", reached through " + via + ")");
        std::string command_key = "plugin:" + channel_name(key) + "|" + c;
        auto& grants = map[command_key];
        for (const ExecutionContext& ctx : cap.contexts) {
          CommandGrant g{
              ctx, cap.identifier, permission_id, compile_all(cap.windows), compile_all(cap.webviews), std::nullopt};
          if (std::find(grants.begin(), grants.end(), g) == grants.end()) grants.push_back(std::move(g));
        }
      }
    };

    // A set stands for its members at every level; a permission adds its grants or scopes.
    std::function<void(const std::string&, const std::string&, std::vector<std::string>&)> visit =
        [&](const std::string& key, const std::string& id, std::vector<std::string>& chain) {
          std::string name = key + ":" + id;
          std::string via = "capability \"" + cap.identifier + "\"";
          for (const std::string& c : chain) via += " > \"" + c + "\"";
          if (std::find(chain.begin(), chain.end(), name) != chain.end())
            throw Failure(where + ": permission set cycle at \"" + name + "\" (" + via + ")");
          auto m = manifests.table.find(key);
          if (m == manifests.table.end()) {
            if (key.empty()) throw Failure(where + ": permission \"" + id + "\" names no plugin");
            throw Failure(where + ": unknown plugin \"" + key + "\" (permission \"" + name + "\", " + via +
                          "): no manifest file " + (permissions_dir / manifest_file_name(key)).string());
          }
          const PermissionManifest& manifest = m->second;
          const PermissionSetEntry* set = nullptr;
          if (id == "default")
            set = &*manifest.default_permission;
          else if (auto s = manifest.permission_sets.find(id); s != manifest.permission_sets.end())
            set = &s->second;
          chain.push_back(name);
          if (set) {
            for (const std::string& member : set->permissions) {
              auto [ref_key, ref_id] = split_reference(member);
              visit(ref_key.empty() ? key : ref_key, ref_id, chain);
            }
          } else if (auto p = manifest.permissions.find(id); p != manifest.permissions.end()) {
            const PermissionEntry& e = p->second;
            bool has_commands = !e.commands_allow.empty() || !e.commands_deny.empty();
            bool has_scope = e.scope_allow.has_value() || e.scope_deny.has_value();
            if (has_commands && has_scope)
              throw Failure(where + ": \"" + name +
                            "\" carries both commands and scope entries; "
                            "per-command scopes are not supported");
            add_grants(cs.allowed_commands, key, id, e.commands_allow, via);
            add_grants(cs.denied_commands, key, id, e.commands_deny, via);
            if (has_scope) {
              ScopeGrant& g = cs.global_scopes[key];
              if (e.scope_allow) g.allow.insert(g.allow.end(), e.scope_allow->begin(), e.scope_allow->end());
              if (e.scope_deny) g.deny.insert(g.deny.end(), e.scope_deny->begin(), e.scope_deny->end());
            }
          } else {
            throw Failure(where + ": unknown permission \"" + name + "\" (" + via + ")");
          }
          chain.pop_back();
        };

    for (const std::string& ref : cap.permissions) {
      auto [key, id] = split_reference(ref);
      std::vector<std::string> chain;
      visit(key, id, chain);
    }
  }
  // A capability for no page (neither local nor remote) leaves empty lists: every list that
  // stays must hold a grant.
  for (auto* map : {&cs.allowed_commands, &cs.denied_commands})
    for (auto it = map->begin(); it != map->end();) it = it->second.empty() ? map->erase(it) : std::next(it);
  return out;
}

json dump_acl(const ManifestTable& table, const CapabilitySet& set) {
  json manifests = json::object();
  auto set_json = [](const PermissionSetEntry& s) {
    return json{{"identifier", s.identifier}, {"description", s.description}, {"permissions", s.permissions}};
  };
  for (const auto& [key, m] : table) {
    json perms = json::object();
    for (const auto& [id, e] : m.permissions) {
      json p = {{"identifier", e.identifier},
                {"description", e.description ? json(*e.description) : json(nullptr)},
                {"commands", {{"allow", e.commands_allow}, {"deny", e.commands_deny}}}};
      if (e.scope_allow || e.scope_deny) {
        json sc = json::object();
        if (e.scope_allow) sc["allow"] = *e.scope_allow;
        if (e.scope_deny) sc["deny"] = *e.scope_deny;
        p["scope"] = sc;
      }
      perms[id] = p;
    }
    json sets = json::object();
    for (const auto& [id, s] : m.permission_sets) sets[id] = set_json(s);
    manifests[key] = {{"default_permission", m.default_permission ? set_json(*m.default_permission) : json(nullptr)},
                      {"permissions", perms},
                      {"permission_sets", sets},
                      {"global_scope_schema", m.global_scope_schema ? *m.global_scope_schema : json(nullptr)}};
  }
  auto grants_json = [](const std::map<std::string, std::vector<CommandGrant>>& map) {
    json out = json::object();
    for (const auto& [key, grants] : map) {
      json list = json::array();
      for (const CommandGrant& g : grants) {
        json windows = json::array(), webviews = json::array();
        for (const auto& p : g.windows) windows.push_back(p.source());
        for (const auto& p : g.webviews) webviews.push_back(p.source());
        list.push_back(
            {{"context", g.context.kind == ExecutionContext::Kind::Local ? json("local")
                                                                         : json{{"remote", g.context.url->source()}}},
             {"capability", g.capability},
             {"permission", g.permission},
             {"windows", windows},
             {"webviews", webviews},
             {"scope_id", g.scope_id ? json(*g.scope_id) : json(nullptr)}});
      }
      out[key] = list;
    }
    return out;
  };
  json globals = json::object();
  for (const auto& [key, g] : set.global_scopes) globals[key] = {{"allow", g.allow}, {"deny", g.deny}};
  json scopes = json::object();
  for (const auto& [id, g] : set.command_scopes) scopes[std::to_string(id)] = {{"allow", g.allow}, {"deny", g.deny}};
  return {{"manifests", manifests},
          {"capability_set",
           {{"allowed_commands", grants_json(set.allowed_commands)},
            {"denied_commands", grants_json(set.denied_commands)},
            {"command_scopes", scopes},
            {"global_scopes", globals}}}};
}

namespace {

// The pools and rows of the tables, in the order they are written.
class TableWriter {
 public:
  std::string run(const std::vector<std::string>& items) {
    std::size_t at = texts_.size();
    texts_.insert(texts_.end(), items.begin(), items.end());
    return run_text(at, items.size());
  }
  // A scope list (or schema) by index, -1 when absent.
  std::string scope_list(const std::optional<std::vector<json>>& entries) {
    if (!entries) return "-1";
    std::size_t at = json_.size();
    for (const json& e : *entries) json_.push_back(e.dump());
    lists_.push_back(run_text(at, entries->size()));
    return index(lists_.size() - 1);
  }
  std::string schema(const std::optional<json>& schema) {
    if (!schema) return "-1";
    json_.push_back(schema->dump());
    return index(json_.size() - 1);
  }
  std::string pools() {
    if (texts_.size() > 0xffff || json_.size() > 0xffff) throw Failure("the permission data outgrows its tables");
    std::string s = "constexpr std::string_view kTexts[] = {\n";
    for (const std::string& t : texts_) s += "    " + sv(t) + ",\n";
    if (texts_.empty()) s += "    \"\"sv,\n";
    s += "};\nconstexpr std::string_view kJson[] = {\n";
    for (const std::string& t : json_) s += "    " + sv(t) + ",\n";
    if (json_.empty()) s += "    \"{}\"sv,\n";
    s += "};\nconstexpr Run kScopeLists[] = {\n";
    for (const std::string& l : lists_) s += "    " + l + ",\n";
    if (lists_.empty()) s += "    {0, 0},\n";
    return s + "};\n";
  }

 private:
  static std::string run_text(std::size_t at, std::size_t n) {
    if (at + n > 0xffff) throw Failure("the permission data outgrows its tables");
    // Rows begin with a char, not "{": GCC 12 at -O3 warns falsely (-Wrestrict) on literal + string.
    return '{' + std::to_string(at) + ", " + std::to_string(n) + "}";
  }
  static std::string index(std::size_t i) {
    if (i > 0x7fff) throw Failure("the permission data outgrows its tables");
    return std::to_string(i);
  }
  std::vector<std::string> texts_, json_, lists_;
};

std::string rows(const char* type, const char* name, const std::vector<std::string>& items) {
  std::string s = std::string("constexpr ") + type + " " + name + "[] = {\n";
  for (const std::string& r : items) s += "    " + r + ",\n";
  return s + "};\n";
}

std::string span_of(const char* name, bool empty) { return empty ? "{}" : std::string("std::span(") + name + ")"; }

}  // namespace

AclCode emit_acl(const ManifestTable& table, const CapabilitySet& set) {
  TableWriter w;
  std::vector<std::string> permission_rows, set_rows, manifest_rows, allowed_rows, denied_rows, scope_rows;
  for (const auto& [key, m] : table) {
    std::size_t perm_at = permission_rows.size(), set_at = set_rows.size();
    for (const auto& [id, e] : m.permissions)
      permission_rows.push_back('{' + sv(id) + ", " + sv(e.description.value_or("")) + ", " + w.run(e.commands_allow) +
                                ", " + w.run(e.commands_deny) + ", " + w.scope_list(e.scope_allow) + ", " +
                                w.scope_list(e.scope_deny) + "}");
    for (const auto& [id, st] : m.permission_sets)
      set_rows.push_back('{' + sv(id) + ", " + sv(st.description) + ", " + w.run(st.permissions) + "}");
    const PermissionSetEntry& d = *m.default_permission;
    manifest_rows.push_back('{' + sv(key) + ", {" + sv(d.identifier) + ", " + sv(d.description) + ", " +
                            w.run(d.permissions) + "}, {" + std::to_string(perm_at) + ", " +
                            std::to_string(m.permissions.size()) + "}, {" + std::to_string(set_at) + ", " +
                            std::to_string(m.permission_sets.size()) + "}, " + w.schema(m.global_scope_schema) + "}");
  }
  auto grant_rows = [&](const std::map<std::string, std::vector<CommandGrant>>& map, std::vector<std::string>& out) {
    for (const auto& [key, grants] : map)
      for (const CommandGrant& g : grants) {
        std::vector<std::string> windows, webviews;
        for (const auto& p : g.windows) windows.push_back(p.source());
        for (const auto& p : g.webviews) webviews.push_back(p.source());
        bool remote = g.context.kind == ExecutionContext::Kind::Remote;
        out.push_back('{' + sv(key) + ", " + sv(g.capability) + ", " + sv(g.permission) + ", " + w.run(windows) + ", " +
                      w.run(webviews) + ", " + (remote ? "true, " : "false, ") +
                      sv(remote ? g.context.url->source() : "") + "}");
      }
  };
  grant_rows(set.allowed_commands, allowed_rows);
  grant_rows(set.denied_commands, denied_rows);
  for (const auto& [key, g] : set.global_scopes)
    scope_rows.push_back('{' + sv(key) + ", " + (g.allow.empty() ? std::string("-1") : w.scope_list(g.allow)) + ", " +
                         (g.deny.empty() ? std::string("-1") : w.scope_list(g.deny)) + "}");

  std::string s = "// The permission manifests and the resolved capability set.\n" + w.pools();
  if (!permission_rows.empty()) s += rows("PermissionRow", "kPermissions", permission_rows);
  if (!set_rows.empty()) s += rows("SetRow", "kSets", set_rows);
  if (!manifest_rows.empty()) s += rows("ManifestRow", "kManifests", manifest_rows);
  if (!allowed_rows.empty()) s += rows("GrantRow", "kAllowed", allowed_rows);
  if (!denied_rows.empty()) s += rows("GrantRow", "kDenied", denied_rows);
  if (!scope_rows.empty()) s += rows("ScopeRow", "kGlobalScopes", scope_rows);
  std::string d = "const AclTables acl_tables{std::span(kTexts), std::span(kJson), std::span(kScopeLists), " +
                  span_of("kPermissions", permission_rows.empty()) + ", " + span_of("kSets", set_rows.empty()) + ", " +
                  span_of("kManifests", manifest_rows.empty()) + ", " + span_of("kAllowed", allowed_rows.empty()) +
                  ", " + span_of("kDenied", denied_rows.empty()) + ", " + span_of("kGlobalScopes", scope_rows.empty()) +
                  "};\n";
  return {s, d};
}

}  // namespace gen
