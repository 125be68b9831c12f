// Start at login on Windows: the per-user Run key with Explorer's approval value.
#include <windows.h>

#include <vector>

#include "autostart.hpp"
#include "win32_registry.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell {
namespace {

std::string failure(LSTATUS status) { return win32::error_message(static_cast<DWORD>(status)); }

class Win32Key final : public RegistryKey {
 public:
  explicit Win32Key(HKEY key) : key_(key) {}
  Win32Key(const Win32Key&) = delete;
  Win32Key& operator=(const Win32Key&) = delete;
  ~Win32Key() override { RegCloseKey(key_); }

  Status set_string(std::string_view name, std::string_view text) override {
    const std::wstring data = win32::widen(text);
    const auto bytes = static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t));  // with the terminating zero
    return check(RegSetValueExW(key_, win32::widen(name).c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(data.c_str()), bytes));
  }

  Status set_binary(std::string_view name, const std::vector<std::uint8_t>& data) override {
    return check(
        RegSetValueExW(key_, win32::widen(name).c_str(), 0, REG_BINARY, data.data(), static_cast<DWORD>(data.size())));
  }

  std::optional<std::vector<std::uint8_t>> read(std::string_view name) const override {
    const std::wstring wide = win32::widen(name);
    for (int attempt = 0; attempt < 4; ++attempt) {
      DWORD size = 0;
      if (RegQueryValueExW(key_, wide.c_str(), nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS) return std::nullopt;
      std::vector<std::uint8_t> data(size);
      LSTATUS status = RegQueryValueExW(key_, wide.c_str(), nullptr, nullptr, data.data(), &size);
      if (status == ERROR_MORE_DATA) continue;  // it grew in between
      if (status != ERROR_SUCCESS) return std::nullopt;
      data.resize(size);
      return data;
    }
    return std::nullopt;
  }

  Status remove(std::string_view name) override { return check(RegDeleteValueW(key_, win32::widen(name).c_str())); }

 private:
  static Status check(LSTATUS status) {
    if (status == ERROR_SUCCESS) return {};
    return fail(failure(status));
  }
  HKEY key_;
};

class Win32Registry final : public Registry {
 public:
  explicit Win32Registry(std::string root) : root_(std::move(root)) {}

  Result<std::unique_ptr<RegistryKey>> open(std::string_view subkey, Access access) override {
    const std::string path = root_.empty() ? std::string(subkey) : root_ + "\\" + std::string(subkey);
    HKEY key = nullptr;
    const REGSAM sam = access == Access::read ? KEY_QUERY_VALUE : KEY_SET_VALUE;
    LSTATUS status = RegOpenKeyExW(HKEY_CURRENT_USER, win32::widen(path).c_str(), 0, sam, &key);
    if (status != ERROR_SUCCESS) return fail(failure(status));
    return std::make_unique<Win32Key>(key);
  }

 private:
  std::string root_;
};

}  // namespace

std::shared_ptr<Registry> make_win32_registry(std::string root) {
  return std::make_shared<Win32Registry>(std::move(root));
}

Result<std::unique_ptr<StartAtLogin>> make_platform_start_at_login(const std::filesystem::path&, std::string name,
                                                                   std::filesystem::path exe_path) {
  return make_registry_start_at_login(make_win32_registry(), std::move(name), win32::narrow(exe_path.native()));
}

}  // namespace veltrane::shell
