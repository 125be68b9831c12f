// Serving the embedded page: request paths to assets with their MIME types, fallbacks,
// not-found.

#include <gtest/gtest.h>

#include "core/asset_server.hpp"
#include "core/mime.hpp"
#include "fakes.hpp"

namespace veltrane::shell {
namespace {

using testing::MapAssets;

std::string text(const AssetResponse& r) { return std::string(r.body.begin(), r.body.end()); }

TEST(ServeAsset, RequestPathsFindTheirAssetWithItsMimeType) {
  MapAssets assets;
  assets.files = {{"/index.html", "<html>"},
                  {"/assets/index-DxeybW1a.js", "js"},
                  {"/assets/index-4O7iALnq.css", "css"},
                  {"/assets/a b.js", "spaced"},
                  {"/about.html", "about"},
                  {"/docs/index.html", "docs"}};
  struct Case {
    std::string_view path;
    std::string_view body;
    std::string_view mime;
  } cases[] = {
      {"/", "<html>", "text/html"},
      {"", "<html>", "text/html"},
      {"/index.html", "<html>", "text/html"},
      {"/assets/index-DxeybW1a.js", "js", "text/javascript"},
      {"/assets/index-4O7iALnq.css", "css", "text/css"},
      {"/assets/a%20b.js", "spaced", "text/javascript"},
      {"/about", "about", "text/html"},
      {"/docs/", "docs", "text/html"},
      {"/nothing/here.png", "<html>", "text/html"},  // the page itself is the last fallback
  };
  for (const auto& c : cases) {
    const AssetResponse r = serve_asset(assets, c.path);
    EXPECT_EQ(r.status, 200) << c.path;
    EXPECT_EQ(text(r), c.body) << c.path;
    EXPECT_EQ(r.mime, c.mime) << c.path;
  }
}

TEST(ServeAsset, MissingPageIsANotFoundNamingThePath) {
  MapAssets assets;
  assets.files = {{"/assets/x.js", "js"}};
  const AssetResponse r = serve_asset(assets, "/settings.json");
  EXPECT_EQ(r.status, 404);
  EXPECT_EQ(r.mime, "text/plain; charset=utf-8");
  EXPECT_NE(text(r).find("settings.json"), std::string::npos) << text(r);
}

TEST(MimeType, ByExtension) {
  struct Case {
    std::string_view path, mime;
  } cases[] = {
      {"/a.js", "text/javascript"},
      {"/a.mjs", "text/javascript"},
      {"/A.JS", "text/javascript"},
      {"/a.css", "text/css"},
      {"/a.html", "text/html"},
      {"/a.json", "application/json"},
      {"/a.png", "image/png"},
      {"/a.svg", "image/svg+xml"},
      {"/favicon.ico", "image/vnd.microsoft.icon"},
      {"/f.woff2", "font/woff2"},
      {"/x.wasm", "application/wasm"},
      {"/noext", "application/octet-stream"},
      {"/dir.d/noext", "application/octet-stream"},
      {"/trailing.", "application/octet-stream"},
  };
  for (const auto& c : cases) EXPECT_EQ(mime_type(c.path), c.mime) << c.path;
}

}  // namespace
}  // namespace veltrane::shell
