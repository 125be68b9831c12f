// The bridge's calls as a string-only web view carries them: only the window's key opens
// one, and the call's number and message come out as the bridge put them in.

#include <gtest/gtest.h>

#include <cctype>
#include <optional>
#include <string>

#include "core/bridge_call.hpp"

namespace veltrane::shell {
namespace {

constexpr std::string_view kKey = "0123456789abcdef0123456789abcdef";

TEST(BridgeCall, TakesTheNumberAndTheMessageAfterTheWindowsKey) {
  const std::string key(kKey);
  const struct {
    std::string text;
    std::string id;
    std::optional<std::string> message;  // none: not a string in the page
  } cases[] = {
      {key + " 7 {\"cmd\":\"plugin:app|version\"}", "7", "{\"cmd\":\"plugin:app|version\"}"},
      {key + " 8", "8", std::nullopt},
      {key + " 9 ", "9", ""},
      {key + " 10 a b  c\n", "10", "a b  c\n"},
      {key + " 11 " + key + " 12 x", "11", key + " 12 x"},
      {key + " 007 x", "007", "x"},
      {key + " 123456789012345 x", "123456789012345", "x"},  // the longest number
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const auto call = bridge_call(c.text, kKey);
    ASSERT_TRUE(call);
    EXPECT_EQ(call->id, c.id);
    EXPECT_EQ(call->message, c.message);
  }
}

TEST(BridgeCall, RefusesWhatDidNotComeThroughTheEntryPoint) {
  const std::string key(kKey);
  std::string upper = key;
  for (char& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"nothing", ""},
      {"the key alone", key},
      {"the key and its space alone", key + " "},
      {"no key", "7 x"},
      {"another key", std::string(kKey.size(), '0') + " 7 x"},
      {"the key in capitals", upper + " 7 x"},
      {"the key cut short", key.substr(0, key.size() - 1) + " 7 x"},
      {"a longer key", key + "0 7 x"},
      {"the key later in the text", " " + key + " 7 x"},
      {"a tab for the space", key + "\t7 x"},
      {"two spaces", key + "  7 x"},
      {"no number", key + " x y"},
      {"a negative number", key + " -7 x"},
      {"a fraction", key + " 7.5 x"},
      {"a tab after the number", key + " 7\tx"},
      {"a number too long", key + " 1234567890123456 x"},
  };
  for (const auto& c : cases) EXPECT_FALSE(bridge_call(c.text, kKey)) << c.what;
}

}  // namespace
}  // namespace veltrane::shell
