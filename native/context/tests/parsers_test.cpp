#include <gtest/gtest.h>

#include "veltrane/semver.hpp"
#include "veltrane/url.hpp"

namespace veltrane {
namespace {

struct SemverCase {
  const char* text;
  bool ok;
  SemVer expected;
};

TEST(SemVer, ParsesValidAndRefusesInvalidTexts) {
  const SemverCase cases[] = {
      {"2.3.0", true, {2, 3, 0, "", ""}},
      {"0.0.0", true, {0, 0, 0, "", ""}},
      {"10.20.30", true, {10, 20, 30, "", ""}},
      {"1.0.0-alpha.1", true, {1, 0, 0, "alpha.1", ""}},
      {"1.0.0+build.5", true, {1, 0, 0, "", "build.5"}},
      {"1.0.0-rc.1+sha.abc", true, {1, 0, 0, "rc.1", "sha.abc"}},
      {"1.0.0+001", true, {1, 0, 0, "", "001"}},  // build metadata may have leading zeros
      {"", false, {}},
      {"2.3", false, {}},
      {"2.3.", false, {}},
      {"2.3.0.x", false, {}},
      {"02.3.0", false, {}},
      {"2.3.0-", false, {}},
      {"2.3.0-01", false, {}},
      {"2.3.0-a..b", false, {}},
      {"v2.3.0", false, {}},
      {" 2.3.0", false, {}},
      {"2.3.0 ", false, {}},
      {"99999999999999999999.0.0", false, {}},
  };
  for (const auto& c : cases) {
    auto r = parse_semver(c.text);
    if (c.ok) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(r.value(), c.expected) << c.text;
      EXPECT_EQ(r.value().to_string(), c.text);
    } else {
      ASSERT_FALSE(r.ok()) << c.text << " parsed";
      EXPECT_FALSE(r.error().empty());
    }
  }
}

TEST(SemVer, PrecedenceIgnoresBuildAndRanksPreReleasesBelowTheRelease) {
  auto v = [](const char* t) { return parse_semver(t).value(); };
  EXPECT_EQ(compare_precedence(v("2.3.0"), v("2.3.0+x")), std::strong_ordering::equal);
  EXPECT_EQ(compare_precedence(v("2.3.0-rc.1"), v("2.3.0")), std::strong_ordering::less);
  EXPECT_EQ(compare_precedence(v("1.0.0-alpha"), v("1.0.0-alpha.1")), std::strong_ordering::less);
  EXPECT_EQ(compare_precedence(v("1.0.0-2"), v("1.0.0-10")), std::strong_ordering::less);
  EXPECT_EQ(compare_precedence(v("1.0.0-10"), v("1.0.0-alpha")), std::strong_ordering::less);
  EXPECT_EQ(compare_precedence(v("2.10.0"), v("2.9.9")), std::strong_ordering::greater);
}

struct UrlCase {
  const char* text;
  const char* normalised;  // nullptr: refused
};

TEST(Url, ParsesAbsoluteUrlsAndRefusesOthers) {
  const UrlCase cases[] = {
      {"http://localhost:1420/", "http://localhost:1420/"},
      {"http://localhost:1420", "http://localhost:1420/"},
      {"HTTP://LocalHost:1420/a/b?q=1#f", "http://localhost:1420/a/b?q=1#f"},
      {"http://127.0.0.1:80/", "http://127.0.0.1/"},
      {"https://example.com:443/x", "https://example.com/x"},
      {"http://[::1]:1420/", "http://[::1]:1420/"},
      {"localhost:1420", nullptr},
      {"/index.html", nullptr},
      {"http://", nullptr},
      {"http://:1420/", nullptr},
      {"http://localhost:99999/", nullptr},
      {"http://localhost:14x0/", nullptr},
      {"http://user@localhost/", nullptr},
      {"http://local host/", nullptr},
      {"", nullptr},
  };
  for (const auto& c : cases) {
    auto r = parse_url(c.text);
    if (c.normalised) {
      ASSERT_TRUE(r.ok()) << c.text << ": " << r.error();
      EXPECT_EQ(r.value().to_string(), c.normalised) << c.text;
    } else {
      EXPECT_FALSE(r.ok()) << c.text << " parsed";
    }
  }
  Url dev = parse_url("http://localhost:1420/").value();
  EXPECT_EQ(dev.scheme, "http");
  EXPECT_EQ(dev.host, "localhost");
  EXPECT_EQ(dev.port, 1420);
  EXPECT_EQ(dev.path, "/");
  EXPECT_FALSE(dev.query.has_value());
}

}  // namespace
}  // namespace veltrane
