#include "core/channel_key.hpp"

namespace veltrane::shell {

std::string channel_key(const ChannelKeyBits& random) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string key;
  for (std::uint8_t b : random) {
    key += kHex[b >> 4];
    key += kHex[b & 15];
  }
  return key;
}

std::vector<PageScript> keyed_page_scripts(const std::vector<PageScript>& scripts, std::string_view key) {
  constexpr std::string_view kPlaceholder = "@CHANNEL_KEY@";
  std::vector<PageScript> out = scripts;
  for (PageScript& script : out) {
    if (script.name != kBridgeScript) continue;
    for (auto at = script.source.find(kPlaceholder); at != std::string::npos;
         at = script.source.find(kPlaceholder, at + key.size()))
      script.source.replace(at, kPlaceholder.size(), key);
  }
  return out;
}

}  // namespace veltrane::shell
