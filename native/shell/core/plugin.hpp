#pragma once
// The shell's plugin interface: a plugin owns the commands "plugin:<name>|<command>".
// The core runs the access check before invoke(), so a plugin only sees admitted calls
// and receives the scopes the check found.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include <veltrane/acl.hpp>  // Admission, ScopeGrant
#include <veltrane/result.hpp>

namespace veltrane::shell {

// A command's answer: ok with a JSON value, ok with binary bytes (sent Base64), or an
// error text. A failure is made from an Error (`return fail("why");`), and a Status answers
// null or its error, so a plugin speaks Result like the rest of the shell.
struct Reply {
  bool ok = true;
  nlohmann::json value;
  std::optional<std::vector<std::uint8_t>> body;
  std::string error;

  Reply() = default;
  Reply(Error e) : ok(false), error(std::move(e.message)) {}
  Reply(const Status& done) : ok(done.ok()) {
    if (!ok) error = done.error();
  }

  static Reply of(nlohmann::json v) {
    Reply r;
    r.value = std::move(v);
    return r;
  }
  static Reply bytes(std::vector<std::uint8_t> b) {
    Reply r;
    r.body = std::move(b);
    return r;
  }
};

// One admitted call. `command` is the part after "|"; args is always a JSON object;
// body is the decoded binary body, or null when the message carried none.
struct Invocation {
  std::string_view command;
  const nlohmann::json& args;
  const std::vector<std::uint8_t>* body;
  Admission admission;
};

// What a plugin may need to know about the application, given once at setup.
struct PluginEnv {
  std::string identifier;                   // from the configuration
  std::string package_name;                 // from the package information
  std::filesystem::path exe_path;           // full path of the running executable
  std::filesystem::path app_config_dir;     // user_config_dir / identifier
  std::filesystem::path user_config_dir{};  // the user's configuration folder (Backend::user_config_dir)
};

class Plugin {
 public:
  virtual ~Plugin() = default;
  virtual std::string_view name() const = 0;
  // A failure here means the shell cannot be built, and start-up fails with its text.
  virtual Status setup(const PluginEnv&) { return {}; }
  // Runs on the shell's event loop. Answer failures with fail(); an exception that
  // escapes is turned into an error reply with its text.
  virtual Reply invoke(const Invocation&) = 0;
  // A script injected at document start in the top frame, if the plugin has one.
  virtual std::optional<std::string> page_script() const { return std::nullopt; }
};

}  // namespace veltrane::shell
