#pragma once
// The running executable's file, for the backend (the executable's path) and for the web
// view (the loader beside it), which are libraries of their own.

#include <optional>
#include <string>

namespace veltrane::shell::win32 {

// The executable's full path; none when the system cannot tell, with the reason in
// GetLastError() (ERROR_INSUFFICIENT_BUFFER for a path longer than any the system has).
std::optional<std::wstring> executable_file_name();

}  // namespace veltrane::shell::win32
