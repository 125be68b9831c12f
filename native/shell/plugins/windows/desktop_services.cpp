// Desktop services on Windows: the shell's default handler for an address.
#include "desktop_services.hpp"

#include <windows.h>
#include <shellapi.h>

#include "shell_execute_error.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell {

// The codes ShellExecuteExW reports for these through GetLastError.
unsigned long shell_execute_error_code(std::intptr_t result) {
  switch (result) {
    case 0:
      return ERROR_NOT_ENOUGH_MEMORY;  // "out of memory or resources"
    case SE_ERR_SHARE:
      return ERROR_SHARING_VIOLATION;
    case SE_ERR_ASSOCINCOMPLETE:
    case SE_ERR_NOASSOC:
      return ERROR_NO_ASSOCIATION;
    case SE_ERR_DDETIMEOUT:
    case SE_ERR_DDEFAIL:
    case SE_ERR_DDEBUSY:
      return ERROR_DDE_FAIL;
    case SE_ERR_DLLNOTFOUND:
      return ERROR_DLL_NOT_FOUND;
    default:
      return static_cast<unsigned long>(result);  // ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, …
  }
}

namespace {

class Win32DesktopServices final : public DesktopServices {
 public:
  Status open_uri(const std::string& uri) const override {
    // Handlers may be COM-based; ShellExecute wants COM set up on the calling thread.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    const std::wstring wide = win32::widen(uri);
    const auto result =
        reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", wide.c_str(), nullptr, nullptr, SW_SHOWNORMAL));
    if (SUCCEEDED(com)) CoUninitialize();
    if (result > 32) return {};
    // The result names the failure; the thread's last error may be left from a step inside.
    return fail(win32::error_message(shell_execute_error_code(result)));
  }
};

}  // namespace

std::shared_ptr<const DesktopServices> system_desktop_services() {
  static const auto services = std::make_shared<const Win32DesktopServices>();
  return services;
}

}  // namespace veltrane::shell
