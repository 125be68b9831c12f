// The running executable's path on Windows.
#include "core/backend.hpp"
#include "windows/module_file.hpp"

namespace veltrane::shell {

std::optional<std::filesystem::path> system_executable_path() {
  auto file = win32::executable_file_name();
  if (!file) return std::nullopt;
  return std::filesystem::path(*file);
}

}  // namespace veltrane::shell
