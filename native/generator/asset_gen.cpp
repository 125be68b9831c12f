#include "asset_gen.hpp"

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <regex>

#include <brotli/encode.h>
#include <nlohmann/json.hpp>

#include "acl_gen.hpp"
#include "common/base64.hpp"
#include "cxx.hpp"
#include "sha256.hpp"

namespace gen {
namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

namespace {

Bytes read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw Failure("cannot read " + path.string());
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

Bytes brotli(const Bytes& data, const std::string& what) {
  std::size_t size = BrotliEncoderMaxCompressedSize(data.size());
  if (size == 0) size = data.size() + 1024;
  Bytes out(size);
  if (!BrotliEncoderCompress(11, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(), data.data(), &size,
                             out.data()))
    throw Failure("brotli compression failed for " + what);
  out.resize(size);
  return out;
}

std::string bytes_code(const std::string& name, const Bytes& data) {
  std::string s = "alignas(8) constexpr std::uint8_t " + name + "[] = {";
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (i % 32 == 0) s += "\n";
    s += std::to_string(data[i]);
    s += ',';
  }
  return s + "\n};\n";
}

// The key of a file below the page build: "/assets/index-x.js".
std::string key_of(const fs::path& dist, const fs::path& file) {
  std::string key;
  // A char, not a one-letter literal: GCC 12 at -O3 warns falsely (-Wrestrict) on literal + string.
  for (const auto& part : fs::relative(file, dist)) key += '/' + part.string();
  return key;
}

// The document's scripts in order: a loaded file's bytes, or an inline script's text.
std::vector<Bytes> document_scripts(const std::string& html, const std::map<std::string, Bytes>& files,
                                    const std::string& where) {
  std::vector<Bytes> out;
  std::regex tag(R"re(<script\b([^>]*)>([\s\S]*?)</script\s*>)re", std::regex::icase);
  std::regex src(R"re(\bsrc\s*=\s*("([^"]*)"|'([^']*)'|([^\s>]+)))re", std::regex::icase);
  for (auto it = std::sregex_iterator(html.begin(), html.end(), tag); it != std::sregex_iterator(); ++it) {
    std::string attrs = (*it)[1];
    std::smatch m;
    if (std::regex_search(attrs, m, src)) {
      std::string path = m[2].matched ? m[2].str() : m[3].matched ? m[3].str() : m[4].str();
      if (path.find("://") != std::string::npos) continue;  // not ours to hash
      if (path.rfind("./", 0) == 0) path = path.substr(1);
      if (path.empty() || path[0] != '/') path = "/" + path;
      auto file = files.find(path);
      if (file == files.end()) throw Failure(where + " loads " + path + ", which the page build does not hold");
      out.push_back(file->second);
    } else {
      std::string body = (*it)[2];
      if (!body.empty()) out.emplace_back(body.begin(), body.end());
    }
  }
  return out;
}

struct Icon {
  Bytes rgba;
  std::uint32_t width = 0, height = 0;
};

std::uint32_t le32(const Bytes& d, std::size_t at) {
  return d[at] | (d[at + 1] << 8) | (d[at + 2] << 16) | (std::uint32_t(d[at + 3]) << 24);
}
std::uint16_t le16(const Bytes& d, std::size_t at) { return static_cast<std::uint16_t>(d[at] | (d[at + 1] << 8)); }

// The 16 x 16, 32-bit bitmap of the icon file, turned from bottom-up BGRA into top-down RGBA.
Icon icon_16(const fs::path& file) {
  const std::string where = file.string();
  Bytes d = read_file(file);
  if (d.size() < 6 || le16(d, 0) != 0 || le16(d, 2) != 1) throw Failure(where + ": not an icon file");
  std::uint16_t count = le16(d, 4);
  if (d.size() < 6 + 16u * count) throw Failure(where + ": truncated icon directory");
  for (std::uint16_t i = 0; i < count; ++i) {
    std::size_t e = 6 + 16u * i;
    std::uint32_t w = d[e] ? d[e] : 256, h = d[e + 1] ? d[e + 1] : 256;
    std::uint32_t size = le32(d, e + 8), offset = le32(d, e + 12);
    if (w != 16 || h != 16) continue;
    if (std::uint64_t(offset) + size > d.size() || size < 40) throw Failure(where + ": icon image out of bounds");
    if (le32(d, offset) != 40) continue;  // a PNG image, not a bitmap
    std::int32_t bw = static_cast<std::int32_t>(le32(d, offset + 4));
    std::int32_t bh = static_cast<std::int32_t>(le32(d, offset + 8));
    std::uint16_t bits = le16(d, offset + 14);
    std::uint32_t compression = le32(d, offset + 16);
    if (bits != 32 || bw != 16 || (bh != 32 && bh != 16) || (compression != 0 && compression != 3)) continue;
    std::size_t pixels = offset + 40 + (compression == 3 ? 12 : 0);
    if (pixels + 16 * 16 * 4 > offset + size) throw Failure(where + ": 16 x 16 bitmap truncated");
    Icon icon{Bytes(16 * 16 * 4), 16, 16};
    for (std::size_t row = 0; row < 16; ++row) {
      std::size_t src = pixels + (15 - row) * 16 * 4;
      for (std::size_t x = 0; x < 16; ++x) {
        const std::uint8_t* p = &d[src + x * 4];
        std::uint8_t* q = &icon.rgba[(row * 16 + x) * 4];
        q[0] = p[2];
        q[1] = p[1];
        q[2] = p[0];
        q[3] = p[3];
      }
    }
    return icon;
  }
  throw Failure(where + ": holds no 16 x 16 32-bit bitmap");
}

}  // namespace

AssetCode emit_assets(const fs::path& dist, const fs::path& icon_file, const fs::path& package_file) {
  AssetCode out;
  if (!fs::is_directory(dist)) throw Failure("page build not found: " + dist.string() + " (build the page first)");
  std::map<std::string, Bytes> files;
  out.inputs.push_back(dist);
  std::vector<fs::path> paths;
  for (auto it = fs::recursive_directory_iterator(dist); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory()) out.inputs.push_back(it->path());
    if (it->is_regular_file()) paths.push_back(it->path());
  }
  for (const fs::path& p : paths) {
    files.emplace(key_of(dist, p), read_file(p));
    out.inputs.push_back(p);
  }
  if (!files.count("/index.html")) throw Failure("page build " + dist.string() + " has no index.html");

  const Bytes& html = files.at("/index.html");
  std::vector<Bytes> scripts =
      document_scripts(std::string(html.begin(), html.end()), files, (dist / "index.html").string());
  std::vector<std::string> hashes;
  for (const Bytes& script : scripts) {
    auto digest = sha256(script);
    hashes.push_back("'sha256-" + veltrane::base64_encode(digest.data(), digest.size()) + "'");
  }

  std::string& s = out.data;
  s += "// The page build, each file brotli-compressed (quality 11).\n";
  std::string table = "constexpr AssetEntry kEntries[] = {\n";
  int n = 0;
  for (const auto& [key, bytes] : files) {  // byte order of the keys
    std::string name = "kAsset" + std::to_string(n++);
    Bytes packed = brotli(bytes, key);
    s += "// " + key + ": " + std::to_string(packed.size()) + " bytes, " + std::to_string(bytes.size()) +
         " decompressed\n" + bytes_code(name, packed);
    table += "    {" + sv(key) + ", std::span<const std::uint8_t>(" + name + ", sizeof " + name + "), " +
             std::to_string(bytes.size()) + "},\n";
  }
  s += table + "};\n";
  s += "constexpr CspHash kGlobalHashes[] = {\n";
  for (const std::string& h : hashes) s += "    {CspHash::Kind::Script, " + sv(h) + "},\n";
  if (hashes.empty()) s += "    {CspHash::Kind::Script, \"\"sv},\n";
  s += "};\n";

  out.inputs.push_back(icon_file);
  Icon icon = icon_16(icon_file);
  s += "// The 16 x 16 window icon, RGBA, rows top to bottom.\n" + bytes_code("kIcon", icon.rgba);

  out.inputs.push_back(package_file);
  nlohmann::json package;
  try {
    std::ifstream in(package_file, std::ios::binary);
    if (!in) throw Failure("cannot read " + package_file.string());
    package = nlohmann::json::parse(in);
  } catch (const nlohmann::json::exception& e) {
    throw Failure(package_file.string() + ": not valid JSON: " + e.what());
  }
  for (const char* m : {"name", "authors", "description"})
    if (!package.contains(m) || !package[m].is_string())
      throw Failure(package_file.string() + ": \"" + m + "\" must be a text");

  std::string& d = out.definitions;
  d += "const std::span<const AssetEntry> asset_entries{kEntries};\n";
  d += hashes.empty() ? "const std::span<const CspHash> global_csp_hashes{};\n"
                      : "const std::span<const CspHash> global_csp_hashes{kGlobalHashes};\n";
  d += "const std::span<const PageHashes> page_csp_hashes{};\n";
  d += "const std::span<const std::uint8_t> icon_rgba{kIcon};\n";
  d += "const std::uint32_t icon_width = " + std::to_string(icon.width) + ";\n";
  d += "const std::uint32_t icon_height = " + std::to_string(icon.height) + ";\n";
  d += "const std::string_view package_authors = " + sv(package["authors"].get<std::string>()) + ";\n";
  d += "const std::string_view package_description = " + sv(package["description"].get<std::string>()) + ";\n";
  d += "const std::string_view package_crate_name = " + sv(package["name"].get<std::string>()) + ";\n";
  return out;
}

}  // namespace gen
