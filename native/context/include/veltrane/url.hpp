#pragma once
// Absolute URLs with an authority ("http://localhost:1420/"), enough for the addresses the
// configuration holds.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "veltrane/result.hpp"

namespace veltrane {

struct Url {
  std::string scheme;                   // lower case, without ":"
  std::string host;                     // lower case
  std::optional<std::uint16_t> port;    // absent when it is the scheme's default or not given
  std::string path;                     // starts with "/"
  std::optional<std::string> query;     // without "?"
  std::optional<std::string> fragment;  // without "#"

  bool operator==(const Url&) const = default;
  // Normalised text: "http://localhost:1420/".
  std::string to_string() const;
};

// The URL, or the text of the parse error.
Result<Url> parse_url(std::string_view text);

}  // namespace veltrane
