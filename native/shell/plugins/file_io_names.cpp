// What the platforms' file primitives share: the temporary file names of replace, and the
// text that refuses to change a file with other names in place.
#include "file_io.hpp"

namespace veltrane::shell::file_io {

namespace {
constexpr std::string_view kPrefix = ".veltrane.tmp-";
}  // namespace

std::string temporary_name(std::uint64_t pid, unsigned n) {
  return std::string(kPrefix) + std::to_string(pid) + "-" + std::to_string(n);
}

// Only this program's own names: a user's ".notes.tmp-2024-05" is not one of them.
std::optional<std::uint64_t> temporary_writer(std::string_view name) {
  if (name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
  std::string_view rest = name.substr(kPrefix.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto digits = [](std::string_view t) {
    return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view pid = rest.substr(0, dash);
  if (!digits(pid) || !digits(rest.substr(dash + 1))) return std::nullopt;
  return std::stoull(std::string(pid));
}

Error hard_links_for_change(std::uint64_t links) {
  return fail("it has " + std::to_string(links) +
              " hard links, and changing it in place would change the file under its other names too");
}

}  // namespace veltrane::shell::file_io
