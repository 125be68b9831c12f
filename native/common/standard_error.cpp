#include "common/standard_error.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>

#include "windows/win32_text.hpp"
#endif

namespace veltrane {

void write_standard_error(std::string_view utf8) {
  std::fflush(stdout);
#ifdef _WIN32
  HANDLE console = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (console && console != INVALID_HANDLE_VALUE && GetConsoleMode(console, &mode)) {
    std::fflush(stderr);  // what went before through the C library stays before
    const std::wstring wide = shell::win32::widen(utf8);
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

void exit_fatally(std::string_view utf8) {
  write_standard_error(utf8);
  std::_Exit(kFatalStatus);
}

}  // namespace veltrane
