// Desktop services on Windows: the shell's default handler for an address.
#include "desktop_services.hpp"

#include <windows.h>
#include <shellapi.h>

#include "windows/win32_text.hpp"

namespace veltrane::shell {
namespace {

class Win32DesktopServices final : public DesktopServices {
 public:
  Status open_uri(const std::string& uri) const override {
    // Handlers may be COM-based; ShellExecute wants COM set up on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wide = win32::widen(uri);
    SetLastError(ERROR_SUCCESS);
    const auto result = reinterpret_cast<INT_PTR>(
        ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    const DWORD error = GetLastError();
    if (SUCCEEDED(com)) CoUninitialize();
    if (result > 32) return {};
    if (result == SE_ERR_NOASSOC) return fail("no application is associated with this address");
    return fail(win32::error_message(error != ERROR_SUCCESS ? error : static_cast<DWORD>(result)));
  }
};

}  // namespace

std::shared_ptr<const DesktopServices> system_desktop_services() {
  static const auto services = std::make_shared<const Win32DesktopServices>();
  return services;
}

}  // namespace veltrane::shell
