// Origins of page addresses.

#include <gtest/gtest.h>

#include "core/origin.hpp"

namespace veltrane::shell {
namespace {

TEST(Origin, OfAnAddress) {
  struct Case {
    std::string_view uri, origin;
  } cases[] = {
      {"veltrane://localhost/index.html", "veltrane://localhost"},
      {"veltrane://localhost", "veltrane://localhost"},
      {"http://127.0.0.1:8787/a?b#c", "http://127.0.0.1:8787"},
      {"https://example.com?x", "https://example.com"},
      {"about:blank", "about:blank"},
      {"data:text/html,x", "data:text/html,x"},
  };
  for (const auto& c : cases) EXPECT_EQ(origin_of(c.uri), c.origin) << c.uri;
}

}  // namespace
}  // namespace veltrane::shell
