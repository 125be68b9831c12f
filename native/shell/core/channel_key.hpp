#pragma once
// A window's channel key: 128 random bits as hex, which the bridge carries in every
// message of the top document's entry point. A document that did not get the bridge (a
// frame, a page of another origin) cannot guess it. The random bits are the platform's.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/shell.hpp"

namespace veltrane::shell {

using ChannelKeyBits = std::array<std::uint8_t, 16>;

std::string channel_key(const ChannelKeyBits& random);

// The shell's page scripts for one window: the bridge with `key` in place of its
// placeholder, the others as they are.
std::vector<PageScript> keyed_page_scripts(const std::vector<PageScript>& scripts, std::string_view key);

}  // namespace veltrane::shell
