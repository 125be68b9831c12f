// A window's channel key, and the page scripts that carry it.

#include <gtest/gtest.h>

#include "core/channel_key.hpp"

namespace veltrane::shell {
namespace {

TEST(ChannelKey, IsTheRandomBitsAsLowerCaseHex) {
  ChannelKeyBits bits{};
  EXPECT_EQ(channel_key(bits), std::string(32, '0'));
  bits = {0x01, 0x23, 0x45, 0x67, 0x89, 0xab, 0xcd, 0xef, 0xfe, 0xdc, 0xba, 0x98, 0x76, 0x54, 0x32, 0x10};
  EXPECT_EQ(channel_key(bits), "0123456789abcdeffedcba9876543210");
  bits.fill(0xff);
  EXPECT_EQ(channel_key(bits), std::string(32, 'f'));
}

TEST(ChannelKey, GoesIntoTheBridgeFoundByNameOnly) {
  const std::string key(32, 'a');
  const std::vector<PageScript> scripts{
      {"plugin:opener", "var k = '@CHANNEL_KEY@';"},
      {std::string(kBridgeScript), "(function (key) {})('@CHANNEL_KEY@'); // '@CHANNEL_KEY@'"},
      {"drag-region", "/* drag */"},
  };
  const std::vector<PageScript> expected{
      scripts[0],
      {std::string(kBridgeScript), "(function (key) {})('" + key + "'); // '" + key + "'"},
      scripts[2],
  };
  EXPECT_EQ(keyed_page_scripts(scripts, key), expected);
}

}  // namespace
}  // namespace veltrane::shell
