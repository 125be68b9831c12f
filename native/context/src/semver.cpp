#include "veltrane/semver.hpp"

#include <charconv>
#include <optional>
#include <vector>

namespace veltrane {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ident_char(char c) { return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-'; }

// One numeric part; stops at the first non-digit.
Result<std::uint64_t> number(std::string_view text, std::size_t& pos, const char* what) {
  std::size_t start = pos;
  while (pos < text.size() && is_digit(text[pos])) ++pos;
  if (pos == start) {
    if (start >= text.size()) return fail(std::string("unexpected end of input while parsing ") + what);
    return fail(std::string("unexpected character '") + text[start] + "' while parsing " + what);
  }
  if (pos - start > 1 && text[start] == '0') return fail(std::string("invalid leading zero in ") + what);
  std::uint64_t value = 0;
  auto [p, ec] = std::from_chars(text.data() + start, text.data() + pos, value);
  if (ec != std::errc()) return fail(std::string("value of ") + what + " exceeds u64::MAX");
  (void)p;
  return value;
}

// Dot-separated identifiers up to the end or to a stop character, into `out`.
Status identifiers(std::string_view text, std::size_t& pos, char stop, bool numeric_rules, const char* what,
                   std::string& out) {
  std::size_t start = pos;
  for (;;) {
    std::size_t id_start = pos;
    bool all_digits = true;
    while (pos < text.size() && is_ident_char(text[pos])) {
      all_digits = all_digits && is_digit(text[pos]);
      ++pos;
    }
    if (pos == id_start) {
      if (pos >= text.size()) return fail(std::string("empty identifier segment in ") + what);
      return fail(std::string("unexpected character '") + text[pos] + "' while parsing " + what);
    }
    if (numeric_rules && all_digits && pos - id_start > 1 && text[id_start] == '0')
      return fail(std::string("invalid leading zero in ") + what);
    if (pos < text.size() && text[pos] == '.') {
      ++pos;
      continue;
    }
    if (pos < text.size() && text[pos] != stop)
      return fail(std::string("unexpected character '") + text[pos] + "' after " + what);
    break;
  }
  out = std::string(text.substr(start, pos - start));
  return {};
}

}  // namespace

std::string SemVer::to_string() const {
  std::string s = std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
  if (!pre.empty()) s += "-" + pre;
  if (!build.empty()) s += "+" + build;
  return s;
}

Result<SemVer> parse_semver(std::string_view text) {
  if (text.empty()) return fail("empty string, expected a semver version");
  SemVer v;
  std::size_t pos = 0;
  const char* names[3] = {"major version number", "minor version number", "patch version number"};
  std::uint64_t* parts[3] = {&v.major, &v.minor, &v.patch};
  for (int i = 0; i < 3; ++i) {
    auto n = number(text, pos, names[i]);
    if (!n) return fail(n.error());
    *parts[i] = *n;
    if (i < 2) {
      if (pos >= text.size()) return fail(std::string("unexpected end of input while parsing ") + names[i + 1]);
      if (text[pos] != '.') return fail(std::string("unexpected character '") + text[pos] + "' after " + names[i]);
      ++pos;
    }
  }
  if (pos < text.size() && text[pos] == '-') {
    ++pos;
    if (auto ids = identifiers(text, pos, '+', true, "pre-release identifier", v.pre); !ids) return fail(ids.error());
  }
  if (pos < text.size() && text[pos] == '+') {
    ++pos;
    if (auto ids = identifiers(text, pos, '\0', false, "build metadata", v.build); !ids) return fail(ids.error());
  }
  if (pos < text.size())
    return fail(std::string("unexpected character '") + text[pos] + "' after patch version number");
  return v;
}

std::strong_ordering compare_precedence(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  if (a.pre.empty() || b.pre.empty()) {
    if (a.pre.empty() && b.pre.empty()) return std::strong_ordering::equal;
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  auto split = [](std::string_view s) {
    std::vector<std::string_view> out;
    std::size_t start = 0;
    for (std::size_t i = 0; i <= s.size(); ++i)
      if (i == s.size() || s[i] == '.') {
        out.push_back(s.substr(start, i - start));
        start = i + 1;
      }
    return out;
  };
  auto numeric = [](std::string_view s) {
    for (char c : s)
      if (!is_digit(c)) return false;
    return true;
  };
  auto pa = split(a.pre), pb = split(b.pre);
  for (std::size_t i = 0; i < pa.size() && i < pb.size(); ++i) {
    bool na = numeric(pa[i]), nb = numeric(pb[i]);
    if (na && nb) {
      if (auto c = pa[i].size() <=> pb[i].size(); c != 0) return c;  // no leading zeros
      if (auto c = pa[i] <=> pb[i]; c != 0) return c;
    } else if (na != nb) {
      return na ? std::strong_ordering::less : std::strong_ordering::greater;
    } else if (auto c = pa[i] <=> pb[i]; c != 0) {
      return c;
    }
  }
  return pa.size() <=> pb.size();
}

}  // namespace veltrane
