// Test build: the system cannot tell the executable's path, so the start-at-login
// plugin's set-up fails.
#include "core/backend.hpp"

namespace veltrane::shell {

std::optional<std::filesystem::path> system_executable_path() { return std::nullopt; }

}  // namespace veltrane::shell
