#include "scope.hpp"

#include <functional>
#include <optional>
#include <variant>

#include <veltrane/glob.hpp>

namespace veltrane::shell {
namespace {

// The only base-directory variable the shell serves.
constexpr std::string_view kAppConfig = "$APPCONFIG";

std::optional<std::string> pattern_of(const nlohmann::json& entry, std::string_view field) {
  if (entry.is_string()) return entry.get<std::string>();
  if (entry.is_object()) {
    auto it = entry.find(std::string(field));
    if (it != entry.end() && it->is_string()) return it->get<std::string>();
  }
  return std::nullopt;
}

bool glob_matches(std::string_view pattern, std::string_view text, const GlobOptions& options) {
  auto compiled = GlobPattern::compile(pattern);
  return compiled && compiled->matches(text, options);
}

bool admitted(const Admission& admission, std::string_view field,
              const std::function<bool(std::string_view)>& matches) {
  bool allowed = false;
  for (const ScopeGrant* grant : {admission.command_scope, admission.global_scope}) {
    if (!grant) continue;
    for (const auto& entry : grant->deny)
      if (auto p = pattern_of(entry, field); p && matches(*p)) return false;
    for (const auto& entry : grant->allow)
      if (auto p = pattern_of(entry, field); p && matches(*p)) allowed = true;
  }
  return allowed;
}

}  // namespace

bool path_in_scope(const Admission& admission, std::string_view rest, const std::filesystem::path& absolute) {
  const GlobOptions options{.require_literal_separator = true};
  return admitted(admission, "path", [&](std::string_view pattern) {
    if (pattern.starts_with(kAppConfig)) {
      // The directory is compared as a prefix rather than spliced into the pattern, so
      // glob characters in its name cannot widen the match.
      std::string_view after = pattern.substr(kAppConfig.size());
      if (!after.empty() && after.front() != '/') return false;  // another variable, "$APPCONFIGX"
      return glob_matches(after, rest, options);
    }
    if (pattern.starts_with('$')) return false;  // a base directory the shell does not serve
    return glob_matches(pattern, absolute.generic_string(), options);
  });
}

bool url_in_scope(const Admission& admission, std::string_view url) {
  return admitted(admission, "url", [&](std::string_view pattern) { return glob_matches(pattern, url, {}); });
}

}  // namespace veltrane::shell
