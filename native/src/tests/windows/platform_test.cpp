// What the Windows backend tells the shell and its plugins.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "core/backend.hpp"
#include "test_support.hpp"

namespace veltrane::shell {
namespace {

TEST(Win32Platform, TheConfigurationFolderIsTheRoamingApplicationData) {
  wchar_t expected[MAX_PATH];
  ASSERT_GT(GetEnvironmentVariableW(L"APPDATA", expected, MAX_PATH), 0u);
  auto backend = make_platform_backend();
  EXPECT_EQ(backend->user_config_dir(), std::filesystem::path(expected));
}

TEST(Win32Platform, TheExecutablePathIsTheRunningProgramsFullPath) {
  auto path = make_platform_backend()->executable_path();
  ASSERT_TRUE(path);
  EXPECT_TRUE(path->is_absolute());
  EXPECT_EQ(path->filename(), L"startup_windows_tests.exe");
}

// The system names a roaming folder that is not on disk (an offline redirected AppData):
// this process's HKEY_CURRENT_USER is a scratch key whose shell folders say so.
class MissingRoamingFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    // Directly below Software: a parent shared with other test processes could be deleted
    // by one of them while this one creates its key below it.
    scratch = L"Software\\veltrane-tests-roaming-" + std::to_wstring(GetCurrentProcessId());
    HKEY folders = nullptr;
    ASSERT_EQ(
        RegCreateKeyExW(HKEY_CURRENT_USER, scratch.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root, nullptr),
        ERROR_SUCCESS);
    ASSERT_EQ(RegCreateKeyExW(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders", 0,
                              nullptr, 0, KEY_ALL_ACCESS, nullptr, &folders, nullptr),
              ERROR_SUCCESS);
    const std::wstring value = missing.native();
    const LONG set = RegSetValueExW(folders, L"AppData", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                                    static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(folders);
    ASSERT_EQ(set, ERROR_SUCCESS);
    ASSERT_EQ(RegOverridePredefKey(HKEY_CURRENT_USER, root), ERROR_SUCCESS);
  }
  void TearDown() override {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    if (root) RegCloseKey(root);
    RegDeleteTreeW(HKEY_CURRENT_USER, scratch.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, scratch.c_str());
  }

  const std::filesystem::path missing = L"C:\\users\\veltrane-offline\\AppData\\Roaming";
  std::wstring scratch;
  HKEY root = nullptr;
};

TEST_F(MissingRoamingFolder, IsStillTheConfigurationFolderAndTheFileCommandsReportIt) {
  ASSERT_EQ(GetFileAttributesW(missing.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(make_platform_backend()->user_config_dir(), missing);

  // Start-up goes on; the page learns of the folder at its first file commands.
  auto fs = make_fs_plugin();
  auto set = fs->setup(PluginEnv{"com.veltrane.app", "veltrane", "C:\\veltrane.exe", missing / "com.veltrane.app"});
  ASSERT_TRUE(set.ok()) << set.error();
  const ScopeGrant scope = testing::fs_global_scope();
  EXPECT_EQ(testing::call(*fs, "exists", testing::in_config("config.json"), &scope).value, false);
  const auto body = testing::bytes("{}");
  Reply write = testing::call(*fs, "write_text_file", testing::in_config("config.json"), &scope, &body);
  EXPECT_FALSE(write.ok);
  EXPECT_EQ(write.error.rfind("cannot write \"config.json\": ", 0), 0u) << write.error;
}

}  // namespace
}  // namespace veltrane::shell
