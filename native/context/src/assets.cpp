#include "veltrane/assets.hpp"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

namespace veltrane {

std::optional<std::vector<std::uint8_t>> brotli_decompress(std::span<const std::uint8_t> data, std::size_t size_hint) {
  constexpr std::size_t kBuffer = 4096;
  BrotliDecoderState* state = BrotliDecoderCreateInstance(nullptr, nullptr, nullptr);
  if (state == nullptr) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(std::max(data.size(), size_hint));
  std::array<std::uint8_t, kBuffer> buffer;
  std::size_t offset = 0;
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  while (result != BROTLI_DECODER_RESULT_SUCCESS && result != BROTLI_DECODER_RESULT_ERROR) {
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && offset >= data.size()) break;  // truncated
    std::size_t chunk = std::min(kBuffer, data.size() - offset);
    const std::uint8_t* next_in = data.data() + offset;
    std::size_t avail_in = chunk;
    do {
      std::uint8_t* next_out = buffer.data();
      std::size_t avail_out = buffer.size();
      result = BrotliDecoderDecompressStream(state, &avail_in, &next_in, &avail_out, &next_out, nullptr);
      out.insert(out.end(), buffer.data(), next_out);
    } while (result == BROTLI_DECODER_RESULT_NEEDS_MORE_OUTPUT);
    offset += chunk - avail_in;
    if (result == BROTLI_DECODER_RESULT_SUCCESS && offset != data.size()) {
      result = BROTLI_DECODER_RESULT_ERROR;  // bytes after the end of the stream
    }
  }
  BrotliDecoderDestroyInstance(state);
  if (result != BROTLI_DECODER_RESULT_SUCCESS) return std::nullopt;
  return out;
}

namespace {
const AssetEntry* find_entry(std::span<const AssetEntry> entries, std::string_view key) {
  auto it = std::lower_bound(entries.begin(), entries.end(), key,
                             [](const AssetEntry& e, std::string_view k) { return e.key < k; });
  return it == entries.end() || it->key != key ? nullptr : &*it;
}
}  // namespace

std::optional<std::span<const std::uint8_t>> EmbeddedAssets::stored(std::string_view key) const {
  const AssetEntry* e = find_entry(entries_, key);
  if (!e) return std::nullopt;
  return e->compressed;
}

std::optional<std::vector<std::uint8_t>> EmbeddedAssets::get(std::string_view key) const {
  const AssetEntry* e = find_entry(entries_, key);
  if (!e) return std::nullopt;
  return brotli_decompress(e->compressed, e->decompressed_size);
}

void EmbeddedAssets::iter(const std::function<void(std::string_view, std::span<const std::uint8_t>)>& f) const {
  for (const AssetEntry& e : entries_) f(e.key, e.compressed);
}

std::vector<CspHash> EmbeddedAssets::csp_hash_entries(std::string_view html_path) const {
  std::vector<CspHash> out(global_hashes_.begin(), global_hashes_.end());
  std::string key = asset_key(html_path);
  for (const PageHashes& page : page_hashes_)
    if (page.page == key) out.insert(out.end(), page.hashes.begin(), page.hashes.end());
  return out;
}

std::vector<std::string_view> EmbeddedAssets::csp_hashes(std::string_view html_path) const {
  std::vector<std::string_view> out;
  for (const CspHash& h : csp_hash_entries(html_path)) out.push_back(h.value);
  return out;
}

std::string asset_key(std::string_view path) {
  std::string key;
  key.reserve(path.size() + 1);
  std::size_t i = 0;
  while (i <= path.size()) {
    std::size_t end = path.find('/', i);
    if (end == std::string_view::npos) end = path.size();
    if (end > i) {
      key += '/';
      key.append(path.substr(i, end - i));
    }
    i = end + 1;
  }
  // A char, not a one-letter literal: GCC 12 at -O3 warns falsely (-Wrestrict) on literal + string.
  if (key.empty()) key = '/';
  return key;
}

Result<ServedAsset> resolve_asset(const Assets& assets, std::string_view request_path) {
  std::string path(request_path);
  if (!path.empty() && path.back() == '/') path.pop_back();
  if (path.empty()) path = "index.html";
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "index.html"};
  for (const std::string& candidate : candidates) {
    std::string key = asset_key(candidate);
    if (auto bytes = assets.get(key)) return ServedAsset{std::move(key), std::move(*bytes)};
  }
  return fail("asset not found: " + std::string(request_path));
}

}  // namespace veltrane
