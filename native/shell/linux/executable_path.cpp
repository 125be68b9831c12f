// The running executable's path on Linux: the kernel's link to it.
#include <system_error>

#include "core/backend.hpp"

namespace veltrane::shell {

std::optional<std::filesystem::path> system_executable_path() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec || path.empty()) return std::nullopt;
  return path;
}

}  // namespace veltrane::shell
