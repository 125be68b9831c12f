#pragma once
// Glob patterns for window and web-view labels, remote URLs and scope paths.
//   ?      one character (not "/" when separators are literal)
//   *      any run of characters (not crossing "/" when separators are literal)
//   **     a whole path component: any number of components, "a/**/b", "a/**", "**/b"
//   [abc] [a-z] [!a-z]   one character of (or not of) the class; "[*]" matches "*" itself
// Patterns compile once; matching does not allocate.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "veltrane/result.hpp"

namespace veltrane {

struct GlobOptions {
  bool case_sensitive = true;
  // "*", "?" and classes never match "/": "$APPCONFIG/*" stays in one directory.
  bool require_literal_separator = false;
  // A leading "." of a component matches only a literal ".".
  bool require_literal_leading_dot = false;
};

class GlobPattern {
 public:
  // The compiled pattern, or the text of the compile error.
  static Result<GlobPattern> compile(std::string_view pattern);

  // The literal text as a pattern that matches only itself ("a[1]" -> "a[[]1[]]").
  static std::string escape(std::string_view literal);

  bool matches(std::string_view text, const GlobOptions& options = {}) const;
  const std::string& source() const { return source_; }

  bool operator==(const GlobPattern& other) const { return source_ == other.source_; }

  struct Token {
    enum class Kind : std::uint8_t { Char, AnyChar, AnySequence, AnyRecursive, Class, NotClass };
    Kind kind;
    char ch = 0;                     // Char
    std::uint32_t ranges_begin = 0;  // Class / NotClass: index into ranges_
    std::uint32_t ranges_end = 0;
  };

 private:
  GlobPattern() = default;
  bool match_from(std::size_t ti, std::string_view text, std::size_t pos, const GlobOptions& o,
                  bool component_start) const;
  bool class_matches(const Token& t, char c, const GlobOptions& o) const;

  std::string source_;
  std::vector<Token> tokens_;
  std::vector<std::pair<char, char>> ranges_;
};

}  // namespace veltrane
