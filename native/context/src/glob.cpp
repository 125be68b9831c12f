#include "veltrane/glob.hpp"

namespace veltrane {
namespace {

using Kind = GlobPattern::Token::Kind;

char fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool chars_equal(char a, char b, const GlobOptions& o) { return o.case_sensitive ? a == b : fold(a) == fold(b); }

}  // namespace

Result<GlobPattern> GlobPattern::compile(std::string_view pattern) {
  GlobPattern g;
  g.source_ = std::string(pattern);
  const std::size_t n = pattern.size();
  std::size_t i = 0;
  while (i < n) {
    char c = pattern[i];
    if (c == '?') {
      g.tokens_.push_back({Kind::AnyChar});
      ++i;
    } else if (c == '*') {
      std::size_t run = 0;
      while (i + run < n && pattern[i + run] == '*') ++run;
      if (run > 2) return fail("wildcards are either regular `*` or recursive `**` (at " + std::to_string(i) + ")");
      if (run == 1) {
        g.tokens_.push_back({Kind::AnySequence});
        i += 1;
        continue;
      }
      bool starts_component = i == 0 || pattern[i - 1] == '/';
      std::size_t after = i + 2;
      bool ends_component = after == n || pattern[after] == '/';
      if (!starts_component || !ends_component)
        return fail("recursive wildcards must form a single path component (at " + std::to_string(i) + ")");
      // "**/" as one token: zero or more whole components, each with its "/".
      if (after < n) ++after;
      if (g.tokens_.empty() || g.tokens_.back().kind != Kind::AnyRecursive) g.tokens_.push_back({Kind::AnyRecursive});
      i = after;
    } else if (c == '[') {
      std::size_t j = i + 1;
      bool negated = j < n && pattern[j] == '!';
      if (negated) ++j;
      Token t{negated ? Kind::NotClass : Kind::Class};
      t.ranges_begin = static_cast<std::uint32_t>(g.ranges_.size());
      bool first = true;
      bool closed = false;
      while (j < n) {
        char a = pattern[j];
        if (a == ']' && !first) {
          closed = true;
          break;
        }
        first = false;
        if (j + 2 < n && pattern[j + 1] == '-' && pattern[j + 2] != ']') {
          char b = pattern[j + 2];
          if (b < a) return fail("invalid range pattern (at " + std::to_string(i) + ")");
          g.ranges_.push_back({a, b});
          j += 3;
        } else {
          g.ranges_.push_back({a, a});
          j += 1;
        }
      }
      if (!closed) return fail("invalid range pattern (at " + std::to_string(i) + ")");
      t.ranges_end = static_cast<std::uint32_t>(g.ranges_.size());
      g.tokens_.push_back(t);
      i = j + 1;
    } else {
      Token t{Kind::Char};
      t.ch = c;
      g.tokens_.push_back(t);
      ++i;
    }
  }
  return g;
}

std::string GlobPattern::escape(std::string_view literal) {
  std::string out;
  out.reserve(literal.size());
  for (char c : literal) {
    if (c == '?' || c == '*' || c == '[' || c == ']') {
      out += '[';
      out += c;
      out += ']';
    } else {
      out += c;
    }
  }
  return out;
}

bool GlobPattern::class_matches(const Token& t, char c, const GlobOptions& o) const {
  bool in = false;
  for (std::uint32_t r = t.ranges_begin; r < t.ranges_end && !in; ++r) {
    auto [lo, hi] = ranges_[r];
    in = (c >= lo && c <= hi) || (!o.case_sensitive && fold(c) >= fold(lo) && fold(c) <= fold(hi));
  }
  return t.kind == Kind::Class ? in : !in;
}

bool GlobPattern::matches(std::string_view text, const GlobOptions& options) const {
  return match_from(0, text, 0, options, true);
}

bool GlobPattern::match_from(std::size_t ti, std::string_view text, std::size_t pos, const GlobOptions& o,
                             bool component_start) const {
  const bool literal_sep = o.require_literal_separator;
  auto hidden_here = [&](std::size_t p, bool at_start) {
    return o.require_literal_leading_dot && at_start && p < text.size() && text[p] == '.';
  };
  for (; ti < tokens_.size(); ++ti) {
    const Token& t = tokens_[ti];
    switch (t.kind) {
      case Kind::Char:
        if (pos >= text.size() || !chars_equal(t.ch, text[pos], o)) return false;
        component_start = text[pos] == '/';
        ++pos;
        break;
      case Kind::AnyChar:
        if (pos >= text.size() || (literal_sep && text[pos] == '/') || hidden_here(pos, component_start)) return false;
        component_start = text[pos] == '/';
        ++pos;
        break;
      case Kind::Class:
      case Kind::NotClass:
        if (pos >= text.size() || (literal_sep && text[pos] == '/') || hidden_here(pos, component_start) ||
            !class_matches(t, text[pos], o))
          return false;
        component_start = text[pos] == '/';
        ++pos;
        break;
      case Kind::AnySequence: {
        if (hidden_here(pos, component_start)) return match_from(ti + 1, text, pos, o, component_start);
        for (std::size_t p = pos;; ++p) {
          bool start_after = p > pos ? text[p - 1] == '/' : component_start;
          if (match_from(ti + 1, text, p, o, start_after)) return true;
          if (p >= text.size() || (literal_sep && text[p] == '/')) return false;
        }
      }
      case Kind::AnyRecursive: {
        // Zero or more whole components from here: try the rest at each component start.
        if (ti + 1 == tokens_.size()) {
          if (!o.require_literal_leading_dot) return true;
          for (std::size_t p = pos; p < text.size(); ++p)
            if (text[p] == '.' && (p == pos || text[p - 1] == '/')) return false;
          return true;
        }
        for (std::size_t p = pos;;) {
          if (hidden_here(p, true)) return false;
          if (match_from(ti + 1, text, p, o, true)) return true;
          std::size_t slash = text.find('/', p);
          if (slash == std::string_view::npos) return false;
          p = slash + 1;
        }
      }
    }
  }
  return pos == text.size();
}

}  // namespace veltrane
