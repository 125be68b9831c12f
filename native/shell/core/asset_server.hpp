#pragma once
// Answers a request of the application's own origin from the embedded assets.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <veltrane/assets.hpp>

namespace veltrane::shell {

struct AssetResponse {
  int status = 200;
  std::string mime;
  std::vector<std::uint8_t> body;
};

// `request_path` is the path of the request's URI, still percent-encoded, without query
// or fragment. Unknown paths get 404 with the not-found error as plain text.
AssetResponse serve_asset(const Assets& assets, std::string_view request_path);

}  // namespace veltrane::shell
