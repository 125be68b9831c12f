#pragma once
// Start at login: one entry, named by the package name, that starts the executable by its
// full path with no arguments. The logic of each platform's store is written over a small
// interface, so it runs in unit tests without the real store.

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <veltrane/result.hpp>

namespace veltrane::shell {

class StartAtLogin {
 public:
  virtual ~StartAtLogin() = default;
  virtual Result<bool> is_enabled() const = 0;
  virtual Status enable() = 0;
  virtual Status disable() = 0;
};

// The store of the platform the shell is built for, defined beside that platform's
// desktop services: XDG autostart in the user's configuration folder on Linux, the
// per-user Run key on Windows. Fails when the platform cannot tell where the store is.
Result<std::unique_ptr<StartAtLogin>> make_platform_start_at_login(const std::filesystem::path& user_config_dir,
                                                                   std::string name, std::filesystem::path exe_path);

// --- XDG autostart: <autostart_dir>/<name>.desktop -------------------------------------

// The executable as one argument of a desktop entry's Exec key: quoted and escaped by the
// Exec rules, then by the rules for string values.
std::string desktop_exec_argument(std::string_view path);

// The whole desktop entry that enable writes.
std::string desktop_entry_text(std::string_view name, std::string_view exe_path);

// Whether a session would start the entry at login, as GLib's desktop-entry loader reads
// it: the text parses, its [Desktop Entry] group has Type=Application and a non-empty Exec
// whose program (and TryExec's, if given) is there, and neither Hidden nor
// X-GNOME-Autostart-enabled switches it off. OnlyShowIn and NotShowIn are not judged: they
// depend on the desktop of the login, not on the entry.
bool desktop_entry_enabled(std::string_view text);

std::unique_ptr<StartAtLogin> make_xdg_start_at_login(std::filesystem::path autostart_dir, std::string name,
                                                      std::filesystem::path exe_path);

// --- Windows registry, under HKEY_CURRENT_USER -----------------------------------------

class RegistryKey {
 public:
  virtual ~RegistryKey() = default;
  // REG_SZ with its terminating zero; the backend converts the UTF-8 text to UTF-16.
  virtual Status set_string(std::string_view name, std::string_view text) = 0;
  virtual Status set_binary(std::string_view name, const std::vector<std::uint8_t>& data) = 0;
  // The value's raw data, whatever its type; nothing when it cannot be read.
  virtual std::optional<std::vector<std::uint8_t>> read(std::string_view name) const = 0;
  virtual Status remove(std::string_view name) = 0;
};

class Registry {
 public:
  enum class Access { read, set_value };
  virtual ~Registry() = default;
  // Opens an existing key under HKEY_CURRENT_USER; the error text when it cannot be opened.
  virtual Result<std::unique_ptr<RegistryKey>> open(std::string_view subkey, Access access) = 0;
};

inline constexpr std::string_view kRunKey = "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::string_view kApprovedKey =
    "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";

// The Run value's data: the quoted path followed by one blank (no start arguments).
std::string registry_run_command(std::string_view exe_path);

std::unique_ptr<StartAtLogin> make_registry_start_at_login(std::shared_ptr<Registry> registry, std::string name,
                                                           std::string exe_path);

}  // namespace veltrane::shell
