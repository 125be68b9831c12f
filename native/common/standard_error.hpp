#pragma once
// Standard error for the fatal reports, whose texts are UTF-8 and may carry the system's
// messages in the user's language.

#include <string_view>

namespace veltrane {

// Writes the text and flushes. A Windows console gets it as UTF-16, whatever its code page
// (936 on a Chinese system would garble UTF-8 bytes); a file or a pipe gets the bytes.
void write_standard_error(std::string_view utf8);

// The status of every fatal failure.
inline constexpr int kFatalStatus = 101;

// The fatal report: the text on standard error, then the process ends with kFatalStatus
// at once, without unwinding or static destructors.
[[noreturn]] void exit_fatally(std::string_view utf8);

}  // namespace veltrane
