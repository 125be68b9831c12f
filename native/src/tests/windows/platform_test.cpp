// What the Windows backend tells the shell and its plugins.
#include <windows.h>

#include <gtest/gtest.h>

#include "core/backend.hpp"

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

}  // namespace
}  // namespace veltrane::shell
