#pragma once
// Semantic versions (major.minor.patch, optional pre-release and build metadata).

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>

#include "veltrane/result.hpp"

namespace veltrane {

struct SemVer {
  std::uint64_t major = 0;
  std::uint64_t minor = 0;
  std::uint64_t patch = 0;
  std::string pre;    // dot-separated identifiers, empty when there is none
  std::string build;  // build metadata, empty when there is none

  bool operator==(const SemVer&) const = default;
  std::string to_string() const;
};

// Precedence order: build metadata is ignored, a pre-release sorts before its release.
std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b);

// The version, or the text of the parse error.
Result<SemVer> parse_semver(std::string_view text);

}  // namespace veltrane
