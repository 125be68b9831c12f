#include <gtest/gtest.h>

#include "common/base64.hpp"

namespace veltrane {
namespace {

struct Case {
  std::string_view raw;
  std::string_view encoded;
};

TEST(Base64, RoundTripsRfc4648Vectors) {
  const Case cases[] = {{"", ""},
                        {"f", "Zg=="},
                        {"fo", "Zm8="},
                        {"foo", "Zm9v"},
                        {"foob", "Zm9vYg=="},
                        {"fooba", "Zm9vYmE="},
                        {"foobar", "Zm9vYmFy"},
                        {"\xe8\xaf\xbe", "6K++"}};
  for (const auto& c : cases) {
    EXPECT_EQ(base64_encode(c.raw), c.encoded);
    const auto decoded = base64_decode(c.encoded);
    ASSERT_TRUE(decoded) << c.encoded;
    EXPECT_EQ(std::string(decoded->begin(), decoded->end()), c.raw);
  }
}

TEST(Base64, RefusesMalformedText) {
  for (std::string_view bad : {"Zg", "Zg=", "Z===", "Zm9=v", "Zh==", "Zm9v!A==", "=AAA", "Zm8=Zm8="}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace veltrane
