#include "windows/module_file.hpp"

#include <windows.h>

namespace veltrane::shell::win32 {

// GetModuleFileNameW cuts the path to the buffer it gets, so the buffer grows until the
// path fits or passes the longest path the system has.
std::optional<std::wstring> executable_file_name() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return std::nullopt;
    if (n < buffer.size()) {
      buffer.resize(n);
      return buffer;
    }
    if (buffer.size() >= 32768) {
      SetLastError(ERROR_INSUFFICIENT_BUFFER);
      return std::nullopt;
    }
    buffer.resize(buffer.size() * 2);
  }
}

}  // namespace veltrane::shell::win32
