#pragma once
// Permission manifests, the resolved capability set and the access check made from both.
// Every map is ordered by the bytes of its key; absent scope lists are not empty ones.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "veltrane/glob.hpp"
#include "veltrane/result.hpp"

namespace veltrane {

struct PermissionEntry {
  std::optional<std::uint64_t> version;
  std::string identifier;
  std::optional<std::string> description;
  std::vector<std::string> commands_allow;
  std::vector<std::string> commands_deny;
  std::optional<std::vector<nlohmann::json>> scope_allow;
  std::optional<std::vector<nlohmann::json>> scope_deny;
  std::optional<std::vector<std::uint8_t>> platforms;
  bool operator==(const PermissionEntry&) const = default;
};

struct PermissionSetEntry {
  std::string identifier;
  std::string description;
  // Same-manifest identifiers, or "<plugin key>:<identifier>" for another manifest's.
  std::vector<std::string> permissions;
  bool operator==(const PermissionSetEntry&) const = default;
};

using ScopeSchema = nlohmann::json;

struct PermissionManifest {
  std::optional<PermissionSetEntry> default_permission;
  std::map<std::string, PermissionEntry> permissions;
  std::map<std::string, PermissionSetEntry> permission_sets;
  std::optional<ScopeSchema> global_scope_schema;
  bool operator==(const PermissionManifest&) const = default;
};

// Plugin key ("core:window", "fs") to its manifest.
using ManifestTable = std::map<std::string, PermissionManifest>;

// Which pages a grant admits: the application's own (local), or remote pages whose URL
// matches the pattern.
struct ExecutionContext {
  enum class Kind : std::uint8_t { Local, Remote };
  Kind kind = Kind::Local;
  std::optional<GlobPattern> url;  // Remote only
  bool operator==(const ExecutionContext&) const = default;
};

struct CommandGrant {
  ExecutionContext context;
  std::string capability;
  std::string permission;  // the granting permission's own identifier, without plugin key
  std::vector<GlobPattern> windows;
  std::vector<GlobPattern> webviews;
  std::optional<std::uint64_t> scope_id;
  bool operator==(const CommandGrant&) const = default;
};

struct ScopeGrant {
  std::vector<nlohmann::json> allow;
  std::vector<nlohmann::json> deny;
  bool operator==(const ScopeGrant&) const = default;
};

// Plugin key to the scope that applies to every command of that plugin.
using GlobalScopeTable = std::map<std::string, ScopeGrant>;

struct CapabilitySet {
  // Command key ("plugin:window|set_size") to its grants, in resolution order.
  std::map<std::string, std::vector<CommandGrant>> allowed_commands;
  std::map<std::string, std::vector<CommandGrant>> denied_commands;
  std::map<std::uint64_t, ScopeGrant> command_scopes;
  GlobalScopeTable global_scopes;
  bool operator==(const CapabilitySet&) const = default;
};

// Who calls: the labels of the calling window and web view, and whether the page is one
// the shell serves from the embedded assets (local) or another URL (remote).
struct CallContext {
  std::string_view window;
  std::string_view webview;
  bool local = true;
  std::string_view url;
};

// An admitted call: the scopes its command works with (either may be null).
struct Admission {
  const ScopeGrant* command_scope = nullptr;
  const ScopeGrant* global_scope = nullptr;
};

class AccessControl {
 public:
  AccessControl(ManifestTable manifests, CapabilitySet capabilities);

  // The admission, or the refusal text.
  Result<Admission> check(std::string_view command_key, const CallContext& caller) const;

  const ScopeGrant* global_scope(std::string_view manifest_key) const;
  const ManifestTable& manifests() const { return manifests_; }
  const CapabilitySet& capabilities() const { return capabilities_; }

  // The manifest key that covers a command key's plugin: "plugin:window|x" -> "core:window",
  // "plugin:fs|x" -> "fs"; nothing for a malformed key.
  std::optional<std::string> manifest_key_of(std::string_view command_key) const;

  bool operator==(const AccessControl& other) const {
    return manifests_ == other.manifests_ && capabilities_ == other.capabilities_;
  }

 private:
  std::string refusal_without_grant(std::string_view command_key) const;

  ManifestTable manifests_;
  CapabilitySet capabilities_;
};

// Splits "plugin:<name>|<command>"; nothing when the key has another form.
struct CommandKeyParts {
  std::string_view plugin;
  std::string_view command;
};
std::optional<CommandKeyParts> split_command_key(std::string_view command_key);

}  // namespace veltrane
