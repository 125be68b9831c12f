// The Windows backend without a web view: the platform's paths and origin are real, but
// the web view's SDK is not available to this build, so running ends before a window
// exists, the way a web view that cannot be created does.
#include <windows.h>

#include <string>

#include "core/backend.hpp"
#include "windows/known_folder.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell {
namespace {

class Win32Backend final : public Backend {
 protected:
  Result<int> run_impl(Shell&) override {
    return fail("this Windows build has no web view (the WebView2 SDK is not part of it)");
  }

  std::optional<std::filesystem::path> executable_path_impl() const override {
#ifdef VELTRANE_TEST_NO_EXE_PATH
    // Test build: the system cannot tell, so the start-at-login set-up fails.
    return std::nullopt;
#endif
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
      const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
      if (n == 0) return std::nullopt;
      if (n < buffer.size()) {
        buffer.resize(n);
        return std::filesystem::path(buffer);
      }
      if (buffer.size() >= 32768) return std::nullopt;
      buffer.resize(buffer.size() * 2);
    }
  }

  // The roaming application-data folder.
  std::filesystem::path user_config_dir_impl() const override { return win32::roaming_app_data(); }

  // The page's origin under WebView2: plain http to a host of our own.
  std::string app_origin_impl() const override { return "http://veltrane.localhost"; }
  std::string bridge_script_impl() const override { return {}; }
};

}  // namespace

std::unique_ptr<Backend> make_platform_backend() { return std::make_unique<Win32Backend>(); }

}  // namespace veltrane::shell
