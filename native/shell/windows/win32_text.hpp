#pragma once
// Texts between the shell's UTF-8 and Win32's UTF-16, and the system's error messages.

#include <span>
#include <string>
#include <string_view>

namespace veltrane::shell::win32 {

// Invalid input becomes U+FFFD rather than an error: these are paths and messages, and a
// lossy text says more than none.
std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's message for a Win32 error code, without its line break. Some messages name
// what failed ("Bad EXE format for %1."): their inserts are filled from `inserts` in
// order, and left out, with the spaces around them, where none is given.
std::string error_message(unsigned long code, std::span<const std::string> inserts = {});

// "<message> (os error <code>)"
std::string os_error(unsigned long code, std::span<const std::string> inserts = {});

// "<message> (HRESULT 0x8007007E)": the code too, since the system has no text for many.
std::string hresult_text(long hr, std::span<const std::string> inserts = {});

}  // namespace veltrane::shell::win32
