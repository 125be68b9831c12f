// The start-at-login plugin with the platform's own store, on the user's real Run key.
#include <windows.h>

#include <gtest/gtest.h>

#include "test_support.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell::testing {
namespace {

constexpr wchar_t kRun[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";

std::optional<std::wstring> run_value() {
  wchar_t data[1024];
  DWORD size = sizeof data;
  if (RegGetValueW(HKEY_CURRENT_USER, kRun, L"veltrane", RRF_RT_REG_SZ, nullptr, data, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return std::wstring(data);
}

class AutostartOnTheRunKey : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_FALSE(run_value()) << "a Run value \"veltrane\" is left from elsewhere"; }
  // Nothing may be left behind, whatever failed.
  void TearDown() override { RegDeleteKeyValueW(HKEY_CURRENT_USER, kRun, L"veltrane"); }
};

TEST_F(AutostartOnTheRunKey, EnableWritesTheRunValueAndNoDesktopEntry) {
  ScratchDir scratch;
  auto plugin = make_autostart_plugin();
  const std::filesystem::path exe = L"C:\\Program Files\\veltrane \u5E94\u7528\\veltrane.exe";
  ASSERT_TRUE(
      plugin->setup(PluginEnv{"com.veltrane.app", "veltrane", exe, scratch.path() / "com.veltrane.app", scratch.path()})
          .ok());
  auto run = [&](std::string_view command) { return call(*plugin, command, nlohmann::json::object(), nullptr); };

  EXPECT_EQ(run("is_enabled").value, false);
  Reply enabled = run("enable");
  ASSERT_TRUE(enabled.ok) << enabled.error;
  EXPECT_EQ(run_value(), L"\"C:\\Program Files\\veltrane \u5E94\u7528\\veltrane.exe\" ");
  EXPECT_EQ(run("is_enabled").value, true);
  EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));  // no autostart folder beside the settings

  ASSERT_TRUE(run("disable").ok);
  EXPECT_FALSE(run_value());
  EXPECT_EQ(run("is_enabled").value, false);
  EXPECT_FALSE(run("disable").ok);
}

}  // namespace
}  // namespace veltrane::shell::testing
