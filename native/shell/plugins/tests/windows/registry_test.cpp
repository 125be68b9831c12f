// The registry cases on the real Win32 registry, each below a scratch key of its own so
// that the user's Run key is never touched.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "registry_cases.hpp"
#include "win32_registry.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell::testing {
namespace {

class Win32RegistryUnderTest final : public RegistryUnderTest {
 public:
  Win32RegistryUnderTest() {
    static std::atomic<unsigned> counter{0};
    // A key of its own directly below Software: a shared parent that one process deletes
    // while another is creating its case below it fails that creation (ERROR_KEY_DELETED).
    root_ = "Software\\veltrane-tests-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(counter++);
  }
  ~Win32RegistryUnderTest() override {
    RegDeleteTreeW(HKEY_CURRENT_USER, win32::widen(root_).c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, win32::widen(root_).c_str());
  }

  std::shared_ptr<Registry> registry() override { return make_win32_registry(root_); }

  void make_key(std::string_view key) override {
    HKEY h = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, path(key).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &h, nullptr),
        ERROR_SUCCESS);
    RegCloseKey(h);
  }

  void put_binary(std::string_view key, const Bytes& data) override {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, path(key).c_str(), L"veltrane", REG_BINARY, data.data(),
                              static_cast<DWORD>(data.size())),
              ERROR_SUCCESS);
  }

  std::optional<Bytes> get(std::string_view key) override {
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, path(key).c_str(), L"veltrane", RRF_RT_ANY | RRF_NOEXPAND, nullptr, nullptr,
                     &size) != ERROR_SUCCESS)
      return std::nullopt;
    Bytes data(size);
    if (RegGetValueW(HKEY_CURRENT_USER, path(key).c_str(), L"veltrane", RRF_RT_ANY | RRF_NOEXPAND, nullptr, data.data(),
                     &size) != ERROR_SUCCESS)
      return std::nullopt;
    data.resize(size);
    return data;
  }

  DWORD type(std::string_view key) {
    DWORD t = REG_NONE;
    RegGetValueW(HKEY_CURRENT_USER, path(key).c_str(), L"veltrane", RRF_RT_ANY | RRF_NOEXPAND, &t, nullptr, nullptr);
    return t;
  }

 private:
  std::wstring path(std::string_view key) const { return win32::widen(root_ + "\\" + std::string(key)); }
  std::string root_;
};

TEST(Win32Registry, TheCasesOfTheRunAndApprovalValues) {
  run_registry_cases([] { return std::make_unique<Win32RegistryUnderTest>(); });
}

// The table compares bytes only; the Run value must also be of the type a login reads.
TEST(Win32Registry, TheRunValueIsREG_SZAndTheApprovalREG_BINARY) {
  Win32RegistryUnderTest r;
  r.make_key(kRunKey);
  r.make_key(kApprovedKey);
  ASSERT_TRUE(make_registry_start_at_login(r.registry(), "veltrane", "C:\\veltrane.exe")->enable());
  EXPECT_EQ(r.type(kRunKey), DWORD(REG_SZ));
  EXPECT_EQ(r.type(kApprovedKey), DWORD(REG_BINARY));
}

}  // namespace
}  // namespace veltrane::shell::testing
