// The running executable's path on Windows. GetModuleFileNameW cuts the path to the
// buffer it gets, so the buffer grows until the path fits or passes the longest path
// the system has.
#include <windows.h>

#include <string>

#include "core/backend.hpp"

namespace veltrane::shell {

std::optional<std::filesystem::path> system_executable_path() {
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

}  // namespace veltrane::shell
