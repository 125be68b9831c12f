/*
 * Tests GlobPattern through a table of pattern, text and option rows, then through rejected
 * patterns, escaping, and the case and hidden-name options. Each row compiles its pattern first
 * and then matches with a GlobOptions built from that row's flags. The table shows how
 * require_literal_separator changes what "*", "?" and "[!x]" may consume. It also shows how
 * require_literal_leading_dot keeps "**" from reaching names that begin with a dot.
 */
#include <gtest/gtest.h>

#include "veltrane/glob.hpp"

namespace veltrane {
namespace {

// One table row. literal_leading_dot defaults to false, so rows with four values leave the
// leading-dot rule off.
struct GlobCase {
  const char* pattern;
  const char* text;
  bool literal_separator;
  bool matches;
  bool literal_leading_dot = false;
};

TEST(Glob, MatchesByTheTable) {
  const GlobCase cases[] = {
      // labels
      {"main", "main", false, true},
      {"main", "Main", false, false},
      {"main", "main2", false, false},
      {"main", "mai", false, false},
      {"main", "", false, false},
      {"*", "anything", false, true},
      {"win-*", "win-1", false, true},
      {"win-?", "win-12", false, false},
      {"[mw]ain", "wain", false, true},
      {"[!m]ain", "main", false, false},
      {"[a-c]x", "bx", false, true},
      {"[*]", "*", false, true},
      {"[*]", "a", false, false},
      {"a]", "a]", false, true},
      // scope paths: "*" stays in one directory
      {"/cfg/app/*", "/cfg/app/config.json", true, true},
      {"/cfg/app/*", "/cfg/app/sub/config.json", true, false},
      {"/cfg/app/*", "/cfg/app", true, false},
      {"/cfg/app/*", "/cfg/app/", true, true},
      {"/cfg/app/*", "/cfg/app/sub/config.json", false, true},
      {"/cfg/app", "/cfg/app", true, true},
      {"/cfg/app", "/cfg/app/config.json", true, false},
      {"/cfg/app/?.json", "/cfg/app/a.json", true, true},
      {"/cfg/app/?", "/cfg/app//", true, false},
      {"/cfg/a[!x]b", "/cfg/a/b", true, false},
      {"/cfg/a[!x]b", "/cfg/a/b", false, true},
      {"/cfg/app/**", "/cfg/app/a/b/c", true, true},
      {"/cfg/app/**", "/cfg/app/a", true, true},
      {"/cfg/**/c.json", "/cfg/c.json", true, true},
      {"/cfg/**/c.json", "/cfg/a/b/c.json", true, true},
      {"/cfg/**/c.json", "/cfg/a/b/d.json", true, false},
      {"**/c.json", "a/b/c.json", true, true},
      // hidden files and folders, when asked: a trailing "**" reaches none at any depth
      {"/cfg/app/**", "/cfg/app/a/b", true, true, true},
      {"/cfg/app/**", "/cfg/app/.git/config", true, false, true},
      {"/cfg/app/**", "/cfg/app/a/.hidden", true, false, true},
      {"/cfg/app/**", "/cfg/app/a/.hidden", true, true},
      // "**" alone: the text's first name is a component's start too
      {"**", ".hidden", true, false, true},
      {"**", ".hidden/a", true, false, true},
      {"**", "a/.hidden", true, false, true},
      {"**", "a.b/c", true, true, true},
      {"**", ".hidden", true, true},
      // URLs
      {"https://*", "https://example.com/download", false, true},
      {"https://*", "http://example.com/", false, false},
      {"mailto:*", "mailto:someone@example.com", false, true},
      {"tel:*", "tel:+8610", false, true},
      {"http://*", "https://x", false, false},
  };
  for (const auto& c : cases) {
    auto compiled = GlobPattern::compile(c.pattern);
    // ASSERT ends the test at the first row whose pattern does not compile, since value() below
    // would have nothing to match with.
    ASSERT_TRUE(compiled.ok()) << c.pattern;
    GlobOptions o;
    o.require_literal_separator = c.literal_separator;
    o.require_literal_leading_dot = c.literal_leading_dot;
    // The message names both flags so that a failing row can be found among rows that share a
    // pattern and text.
    EXPECT_EQ(compiled.value().matches(c.text, o), c.matches)
        << c.pattern << " vs " << c.text << (c.literal_separator ? " (literal /)" : "")
        << (c.literal_leading_dot ? " (literal leading .)" : "");
  }
}

TEST(Glob, RefusesMalformedPatterns) {
  for (const char* bad : {"***", "a**", "**b", "a/**b", "[abc", "[!", "[z-a]"}) {
    auto compiled = GlobPattern::compile(bad);
    ASSERT_FALSE(compiled.ok()) << bad << " compiled";
    // A refusal must carry a non-empty message.
    EXPECT_FALSE(compiled.error().empty());
  }
}

TEST(Glob, KeepsItsSourceAndEscapesLiterals) {
  auto p = GlobPattern::compile("main").value();
  EXPECT_EQ(p.source(), "main");
  std::string dir = "/home/u/[x]*?";
  auto escaped = GlobPattern::compile(GlobPattern::escape(dir) + "/*").value();
  GlobOptions o;
  o.require_literal_separator = true;
  EXPECT_TRUE(escaped.matches(dir + "/config.json", o));
  // Read unescaped, "[x]*?" would match "x_ab": the class takes 'x', "*" takes "_a" and "?" takes
  // 'b'. After escaping it must not match.
  EXPECT_FALSE(escaped.matches("/home/u/x_ab/config.json", o));
}

TEST(Glob, CaseInsensitiveAndHiddenFilesWhenAsked) {
  auto p = GlobPattern::compile("/a/*").value();
  GlobOptions o;
  o.case_sensitive = false;
  // With case_sensitive off, upper-case letters in the pattern match lower-case text.
  EXPECT_TRUE(GlobPattern::compile("/A/B").value().matches("/a/b", o));
  // Resets every option to its default, so case insensitivity does not carry into the leading-dot
  // checks.
  o = {};
  o.require_literal_leading_dot = true;
  EXPECT_FALSE(p.matches("/a/.hidden", o));
  EXPECT_TRUE(p.matches("/a/visible", o));
  // A dot written in the pattern still matches a hidden name when leading dots must be literal.
  EXPECT_TRUE(GlobPattern::compile("/a/.*").value().matches("/a/.hidden", o));
}

}  // namespace
}  // namespace veltrane
