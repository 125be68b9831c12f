// The temporary file names of replace, the same on every platform, so that leftovers of a
// crash are recognised whichever scheme wrote them.
#include "file_io.hpp"

namespace veltrane::shell::file_io {

std::string temporary_name(std::uint64_t pid, unsigned n) {
  return ".veltrane.tmp-" + std::to_string(pid) + "-" + std::to_string(n);
}

// ".<anything>.tmp-<pid>-<n>": replace's own scheme and the earlier one, which put the
// file's own name where "veltrane" stands.
std::optional<std::uint64_t> temporary_writer(std::string_view name) {
  constexpr std::string_view kMark = ".tmp-";
  if (name.size() < 2 || name.front() != '.') return std::nullopt;
  const std::size_t mark = name.rfind(kMark);
  if (mark == std::string_view::npos || mark == 0) return std::nullopt;
  std::string_view rest = name.substr(mark + kMark.size());
  const std::size_t dash = rest.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  auto digits = [](std::string_view t) {
    return !t.empty() && t.size() <= 10 && t.find_first_not_of("0123456789") == std::string_view::npos;
  };
  const std::string_view pid = rest.substr(0, dash);
  if (!digits(pid) || !digits(rest.substr(dash + 1))) return std::nullopt;
  return std::stoull(std::string(pid));
}

}  // namespace veltrane::shell::file_io
