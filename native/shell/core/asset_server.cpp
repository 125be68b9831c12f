#include "core/asset_server.hpp"

#include "core/mime.hpp"
#include "core/origin.hpp"

namespace veltrane::shell {

AssetResponse serve_asset(const Assets& assets, std::string_view request_path) {
  const std::string path = percent_decode(request_path);
  auto resolved = resolve_asset(assets, path);
  AssetResponse response;
  if (resolved) {
    response.mime = std::string(mime_type(resolved->key));
    response.body = std::move(resolved->bytes);
    return response;
  }
  const std::string& error = resolved.error();
  response.status = 404;
  response.mime = "text/plain; charset=utf-8";
  response.body.assign(error.begin(), error.end());
  return response;
}

}  // namespace veltrane::shell
