#include "veltrane/acl.hpp"

#include <set>

namespace veltrane {
namespace {

bool any_matches(const std::vector<GlobPattern>& patterns, std::string_view label) {
  for (const GlobPattern& p : patterns)
    if (p.matches(label)) return true;
  return false;
}

bool grant_admits(const CommandGrant& g, const CallContext& caller) {
  if (g.context.kind == ExecutionContext::Kind::Local) {
    if (!caller.local) return false;
  } else if (caller.local || !g.context.url || !g.context.url->matches(caller.url)) {
    return false;
  }
  return any_matches(g.webviews, caller.webview) || any_matches(g.windows, caller.window);
}

std::string quote_list(const std::vector<GlobPattern>& patterns) {
  if (patterns.empty()) return "none";
  std::string s;
  for (const GlobPattern& p : patterns) {
    if (!s.empty()) s += ", ";
    s += '"' + p.source() + '"';
  }
  return s;
}

std::string describe_grant(const CommandGrant& g) {
  std::string context = g.context.kind == ExecutionContext::Kind::Local
                            ? std::string("local")
                            : "remote \"" + (g.context.url ? g.context.url->source() : "") + "\"";
  return "[windows: " + quote_list(g.windows) + ", webviews: " + quote_list(g.webviews) + ", context: " + context +
         ", capability: " + g.capability + ", permission: " + g.permission + "]";
}

std::string describe_caller(const CallContext& c) {
  std::string s = "window \"" + std::string(c.window) + "\", webview \"" + std::string(c.webview) + "\", ";
  s += c.local ? std::string("local page") : "remote page \"" + std::string(c.url) + "\"";
  return s;
}

// Whether a set (or permission) of a manifest reaches a permission that allows the command,
// following members into other manifests.
bool reaches(const ManifestTable& table, const std::string& manifest_key, const std::string& id,
             const std::string& target_manifest, std::string_view command, std::set<std::string>& seen) {
  if (!seen.insert(manifest_key + ":" + id).second) return false;
  auto m = table.find(manifest_key);
  if (m == table.end()) return false;
  const PermissionManifest& manifest = m->second;
  if (auto p = manifest.permissions.find(id); p != manifest.permissions.end()) {
    if (manifest_key != target_manifest) return false;
    for (const std::string& c : p->second.commands_allow)
      if (c == command) return true;
    return false;
  }
  const PermissionSetEntry* set = nullptr;
  if (id == "default" && manifest.default_permission) {
    set = &*manifest.default_permission;
  } else if (auto s = manifest.permission_sets.find(id); s != manifest.permission_sets.end()) {
    set = &s->second;
  }
  if (set == nullptr) return false;
  for (const std::string& member : set->permissions) {
    // "core:path:default" names another manifest; a bare identifier this one.
    std::size_t colon = member.rfind(':');
    bool found = colon == std::string::npos ? reaches(table, manifest_key, member, target_manifest, command, seen)
                                            : reaches(table, member.substr(0, colon), member.substr(colon + 1),
                                                      target_manifest, command, seen);
    if (found) return true;
  }
  return false;
}

}  // namespace

std::optional<CommandKeyParts> split_command_key(std::string_view key) {
  constexpr std::string_view prefix = "plugin:";
  if (key.substr(0, prefix.size()) != prefix) return std::nullopt;
  std::string_view rest = key.substr(prefix.size());
  std::size_t bar = rest.find('|');
  if (bar == std::string_view::npos || bar == 0 || bar + 1 == rest.size()) return std::nullopt;
  return CommandKeyParts{rest.substr(0, bar), rest.substr(bar + 1)};
}

AccessControl::AccessControl(ManifestTable manifests, CapabilitySet capabilities)
    : manifests_(std::move(manifests)), capabilities_(std::move(capabilities)) {}

std::optional<std::string> AccessControl::manifest_key_of(std::string_view command_key) const {
  auto parts = split_command_key(command_key);
  if (!parts) return std::nullopt;
  std::string core = "core:" + std::string(parts->plugin);
  if (manifests_.count(core)) return core;
  return std::string(parts->plugin);
}

const ScopeGrant* AccessControl::global_scope(std::string_view manifest_key) const {
  auto it = capabilities_.global_scopes.find(std::string(manifest_key));
  return it == capabilities_.global_scopes.end() ? nullptr : &it->second;
}

Result<Admission> AccessControl::check(std::string_view command_key, const CallContext& caller) const {
  const std::string key(command_key);
  if (auto denied = capabilities_.denied_commands.find(key); denied != capabilities_.denied_commands.end()) {
    for (const CommandGrant& g : denied->second)
      if (grant_admits(g, caller))
        return fail("command " + key + " denied on " + describe_caller(caller) + " by " + describe_grant(g));
  }
  auto allowed = capabilities_.allowed_commands.find(key);
  if (allowed == capabilities_.allowed_commands.end()) return fail(refusal_without_grant(command_key));
  for (const CommandGrant& g : allowed->second) {
    if (!grant_admits(g, caller)) continue;
    Admission a;
    if (g.scope_id) {
      auto s = capabilities_.command_scopes.find(*g.scope_id);
      if (s != capabilities_.command_scopes.end()) a.command_scope = &s->second;
    }
    if (auto manifest = manifest_key_of(command_key)) a.global_scope = global_scope(*manifest);
    return a;
  }
  std::string text = "command " + key + " not allowed on " + describe_caller(caller) + "; it is allowed on: ";
  bool first = true;
  for (const CommandGrant& g : allowed->second) {
    if (!first) text += ", ";
    first = false;
    text += describe_grant(g);
  }
  return fail(text);
}

std::string AccessControl::refusal_without_grant(std::string_view command_key) const {
  std::string key(command_key);
  auto parts = split_command_key(command_key);
  if (!parts) return "command " + key + " not found";
  auto manifest_key = *manifest_key_of(command_key);
  auto m = manifests_.find(manifest_key);
  if (m == manifests_.end()) return "command " + key + " not found: no plugin \"" + std::string(parts->plugin) + "\"";

  const PermissionManifest& manifest = m->second;
  std::vector<std::string> would_allow;
  auto consider = [&](const std::string& id) {
    std::set<std::string> seen;
    if (reaches(manifests_, manifest_key, id, manifest_key, parts->command, seen))
      would_allow.push_back(manifest_key + ":" + id);
  };
  if (manifest.default_permission) consider("default");
  for (const auto& [id, set] : manifest.permission_sets) consider(id);
  for (const auto& [id, entry] : manifest.permissions) consider(id);

  std::string text = "command " + key + " not allowed by the capability set";
  if (would_allow.empty()) return text + "; no permission of plugin " + manifest_key + " allows it";
  text += "; permissions that would allow it: ";
  for (std::size_t i = 0; i < would_allow.size(); ++i) {
    if (i) text += ", ";
    text += would_allow[i];
  }
  return text;
}

}  // namespace veltrane
