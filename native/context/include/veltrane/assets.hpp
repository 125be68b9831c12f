#pragma once
// The embedded page: brotli-compressed files under their app-relative keys ("/index.html"),
// decompressed only when asked for, and the script hashes for a content-security policy.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "veltrane/result.hpp"

namespace veltrane {

// What the shell asks of the page's assets.
class Assets {
 public:
  virtual ~Assets() = default;
  // Called once by the shell before it serves anything.
  virtual void setup() {}
  // The decompressed file, or nothing for a missing key or stored bytes that do not decode.
  virtual std::optional<std::vector<std::uint8_t>> get(std::string_view key) const = 0;
  // Every entry with its stored (compressed) bytes, in table order.
  virtual void iter(
      const std::function<void(std::string_view key, std::span<const std::uint8_t> compressed)>& f) const = 0;
  // The hash sources ("'sha256-...'") that a policy for the page would list.
  virtual std::vector<std::string_view> csp_hashes(std::string_view html_path) const = 0;
};

struct CspHash {
  enum class Kind : std::uint8_t { Script, Style };
  Kind kind;
  std::string_view value;
  bool operator==(const CspHash&) const = default;
};

struct AssetEntry {
  std::string_view key;
  std::span<const std::uint8_t> compressed;
  // The decompressed length, known when the table was made: the output buffer is sized
  // once instead of growing (and faulting in fresh pages) several times.
  std::size_t decompressed_size = 0;
};

struct PageHashes {
  std::string_view page;
  std::span<const CspHash> hashes;
};

// The built-in assets: a fixed table over read-only data, borrowed, never copied.
class EmbeddedAssets final : public Assets {
 public:
  EmbeddedAssets(std::span<const AssetEntry> entries, std::span<const CspHash> global_hashes,
                 std::span<const PageHashes> page_hashes)
      : entries_(entries), global_hashes_(global_hashes), page_hashes_(page_hashes) {}

  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override;
  void iter(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& f) const override;
  std::vector<std::string_view> csp_hashes(std::string_view html_path) const override;

  // The hashes with their kinds: the global list, then the page's own.
  std::vector<CspHash> csp_hash_entries(std::string_view html_path) const;
  std::span<const AssetEntry> entries() const { return entries_; }
  // The stored bytes of a key, still compressed.
  std::optional<std::span<const std::uint8_t>> stored(std::string_view key) const;

 private:
  std::span<const AssetEntry> entries_;  // sorted by the bytes of their keys
  std::span<const CspHash> global_hashes_;
  std::span<const PageHashes> page_hashes_;
};

// Brotli-decodes through 4,096-byte buffers into a fresh buffer with at least the stored
// length (or the size hint) reserved; nothing on bad data.
std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data,
                                                           std::size_t size_hint = 0);

// The key of a path: a leading "/", parts joined by "/", no trailing "/" (except for "/").
std::string asset_key(std::string_view path);

struct ServedAsset {
  std::string key;
  std::vector<std::uint8_t> bytes;
};

// Answers a request path of the application's own origin: the path's key, then
// path + ".html", path + "/index.html", then "index.html" ("/" and "" ask for
// "index.html" first). The not-found error names the path.
Result<ServedAsset> resolve_asset(const Assets& assets, std::string_view request_path);

}  // namespace veltrane
