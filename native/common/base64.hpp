#pragma once
// Base64 (RFC 4648, standard alphabet, padded): binary bodies on the command channel.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace veltrane {

std::string base64_encode(const std::uint8_t* data, std::size_t size);
inline std::string base64_encode(const std::vector<std::uint8_t>& bytes) {
  return base64_encode(bytes.data(), bytes.size());
}
inline std::string base64_encode(std::string_view bytes) {
  return base64_encode(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

// Nothing when the text is not canonical padded Base64.
std::optional<std::vector<std::uint8_t>> base64_decode(std::string_view text);

}  // namespace veltrane
