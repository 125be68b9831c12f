#include "common/standard_error.hpp"

#include <cstdio>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace veltrane {

void write_standard_error(std::string_view utf8) {
  std::fflush(stdout);
#ifdef _WIN32
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (console && console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
    std::fflush(stderr);  // what went before through the C library stays before
    std::wstring wide;
    if (!utf8.empty()) {
      const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
      wide.resize(static_cast<std::size_t>(n));
      MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    }
    for (std::size_t done = 0; done < wide.size();) {
      DWORD written = 0;
      if (!WriteConsoleW(console, wide.data() + done, static_cast<DWORD>(wide.size() - done), &written, nullptr) ||
          written == 0)
        break;
      done += written;
    }
    return;
  }
#endif
  std::fwrite(utf8.data(), 1, utf8.size(), stderr);
  std::fflush(stderr);
}

}  // namespace veltrane
