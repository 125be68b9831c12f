#pragma once
// A call of the top document's bridge as it comes over a web view that carries only
// strings (the WebView2 bridge): "<key> <id> <message>", or "<key> <id>" for a message
// that is not a string. The key is the window's (channel_key.hpp); the id is the bridge's
// number for the call, which the reply carries back.

#include <optional>
#include <string>
#include <string_view>

namespace veltrane::shell {

struct BridgeCall {
  std::string id;
  // None when the page passed something other than a string.
  std::optional<std::string> message;
};

// None unless `text` starts with `key` and a space, then a call number of 1 to 15 digits.
// Without the window's key the message did not
// come through the entry point: such a post gets no answer, which would reach the top
// document and not its sender anyway.
std::optional<BridgeCall> bridge_call(std::string_view text, std::string_view key);

}  // namespace veltrane::shell
