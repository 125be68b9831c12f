#pragma once
// What a failed ShellExecuteW says, as the system's text: its result (0, or 2 to 32) is a
// Win32 error code below 26 only.

#include <cstdint>
#include <string>

namespace veltrane::shell {

// The Win32 error that a ShellExecuteW result of 32 or less stands for.
unsigned long shell_execute_error_code(std::intptr_t result);

}  // namespace veltrane::shell
