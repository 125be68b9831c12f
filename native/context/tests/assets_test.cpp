#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "veltrane/app_context.hpp"

namespace veltrane {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// The page build the executable embedded, read from disk: key -> bytes.
std::map<std::string, Bytes> built_page() {
  std::map<std::string, Bytes> files;
  const fs::path dist = VELTRANE_DIST_DIR;
  for (const auto& e : fs::recursive_directory_iterator(dist)) {
    if (!e.is_regular_file()) continue;
    std::string key;
    for (const auto& part : fs::relative(e.path(), dist)) key += "/" + part.string();
    std::ifstream in(e.path(), std::ios::binary);
    files[key] = Bytes(std::istreambuf_iterator<char>(in), {});
  }
  return files;
}

class EmbeddedPage : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    context_ = new AppContext(build_app_context());
    page_ = new std::map<std::string, Bytes>(built_page());
  }
  static void TearDownTestSuite() {
    delete context_;
    delete page_;
  }
  static const Assets& assets() { return *context_->assets; }
  static AppContext* context_;
  static std::map<std::string, Bytes>* page_;
};
AppContext* EmbeddedPage::context_ = nullptr;
std::map<std::string, Bytes>* EmbeddedPage::page_ = nullptr;

TEST_F(EmbeddedPage, GetYieldsEveryBuiltFileDecompressed) {
  ASSERT_TRUE(page_->count("/index.html"));
  for (const auto& [key, bytes] : *page_) {
    auto got = assets().get(key);
    ASSERT_TRUE(got.has_value()) << key;
    EXPECT_EQ(*got, bytes) << key;
  }
}

TEST_F(EmbeddedPage, IterateYieldsExactlyTheBuiltFilesCompressed) {
  std::vector<std::string> keys;
  assets().iter([&](std::string_view key, std::span<const std::uint8_t> compressed) {
    keys.emplace_back(key);
    auto file = page_->find(std::string(key));
    ASSERT_NE(file, page_->end()) << key;
    auto decoded = brotli_decompress(compressed);
    ASSERT_TRUE(decoded.has_value()) << key;
    EXPECT_EQ(*decoded, file->second) << key;
    if (file->second.size() > 1024) {
      EXPECT_LT(compressed.size(), file->second.size()) << key;
    }
  });
  std::vector<std::string> expected;
  for (const auto& [key, bytes] : *page_) expected.push_back(key);
  EXPECT_EQ(keys, expected);
}

TEST_F(EmbeddedPage, KeysMatchExactly) {
  for (const char* missing : {"index.html", "/INDEX.HTML", "/Index.html", "/assets/", "/assets", "/", "",
                              "/index.html/", "//index.html", "/index.htm", "/missing.js"}) {
    EXPECT_FALSE(assets().get(missing).has_value()) << missing;
  }
}

TEST_F(EmbeddedPage, TheDocumentLoadsTheBundleAndTheStylesheet) {
  auto html = assets().get("/index.html");
  ASSERT_TRUE(html);
  std::string doc(html->begin(), html->end());
  EXPECT_NE(doc.find("id=\"app\""), std::string::npos);
  for (const auto& [key, bytes] : *page_)
    if (key.rfind("/assets/", 0) == 0 && (key.ends_with(".js") || key.ends_with(".css"))) {
      EXPECT_NE(doc.find(key), std::string::npos) << key << " not referenced by the document";
    }
}

TEST_F(EmbeddedPage, OneScriptHashForEveryPage) {
  for (const char* page : {"/index.html", "index.html", "/other.html"}) {
    auto hashes = assets().csp_hashes(page);
    ASSERT_EQ(hashes.size(), 1u) << page;
    std::string_view h = hashes[0];
    EXPECT_EQ(h.size(), 53u);
    EXPECT_TRUE(h.starts_with("'sha256-")) << h;
    EXPECT_TRUE(h.ends_with("='")) << h;
  }
  auto& embedded = dynamic_cast<const EmbeddedAssets&>(assets());
  auto entries = embedded.csp_hash_entries("/index.html");
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, CspHash::Kind::Script);
}

TEST_F(EmbeddedPage, RequestsOfTheOriginFallBackToTheDocument) {
  const Bytes& document = page_->at("/index.html");
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {{"/", "/index.html"},           {"", "/index.html"},
                        {"index.html", "/index.html"},  {"/index", "/index.html"},
                        {"/index.html", "/index.html"}, {"/some/route", "/index.html"},
                        {"/assets/", "/index.html"}};
  for (const auto& c : cases) {
    auto r = resolve_asset(assets(), c.path);
    ASSERT_TRUE(r.ok()) << c.path;
    EXPECT_EQ(r.value().key, c.key) << c.path;
    EXPECT_EQ(r.value().bytes, document) << c.path;
  }
  for (const auto& [key, bytes] : *page_) {
    auto r = resolve_asset(assets(), key);
    ASSERT_TRUE(r.ok()) << key;
    EXPECT_EQ(r.value().bytes, bytes) << key;
  }
}

// A page build of our own making, to show each fallback step.
class FakeAssets : public Assets {
 public:
  explicit FakeAssets(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  std::optional<Bytes> get(std::string_view key) const override {
    asked.emplace_back(key);
    auto it = files_.find(std::string(key));
    if (it == files_.end()) return std::nullopt;
    return Bytes(it->second.begin(), it->second.end());
  }
  void iter(const std::function<void(std::string_view, std::span<const std::uint8_t>)>&) const override {}
  std::vector<std::string_view> csp_hashes(std::string_view) const override { return {}; }
  mutable std::vector<std::string> asked;

 private:
  std::map<std::string, std::string> files_;
};

TEST(ResolveAsset, TriesPathThenHtmlThenIndexThenTheDocument) {
  struct Case {
    std::map<std::string, std::string> files;
    const char* request;
    const char* served;  // nullptr: not found
    std::vector<std::string> asked;
  };
  const Case cases[] = {
      {{{"/about", "a"}, {"/about.html", "b"}}, "/about", "a", {"/about"}},
      {{{"/about.html", "b"}, {"/about/index.html", "c"}}, "/about", "b", {"/about", "/about.html"}},
      {{{"/about/index.html", "c"}, {"/index.html", "d"}},
       "/about/",
       "c",
       {"/about", "/about.html", "/about/index.html"}},
      {{{"/index.html", "d"}}, "/nowhere", "d", {"/nowhere", "/nowhere.html", "/nowhere/index.html", "/index.html"}},
      {{{"/index.html", "d"}}, "/", "d", {"/index.html"}},
      {{{"/docs/index.html", "e"}}, "docs", "e", {"/docs", "/docs.html", "/docs/index.html"}},
      {{}, "/nowhere", nullptr, {"/nowhere", "/nowhere.html", "/nowhere/index.html", "/index.html"}},
  };
  for (const auto& c : cases) {
    FakeAssets assets(c.files);
    auto r = resolve_asset(assets, c.request);
    if (c.served) {
      ASSERT_TRUE(r.ok()) << c.request;
      const Bytes& b = r.value().bytes;
      EXPECT_EQ(std::string(b.begin(), b.end()), c.served) << c.request;
    } else {
      ASSERT_FALSE(r.ok()) << c.request;
      EXPECT_NE(r.error().find(c.request), std::string::npos) << r.error();
    }
    EXPECT_EQ(assets.asked, c.asked) << c.request;
  }
}

TEST(AssetKey, FormsKeysFromPaths) {
  struct Case {
    const char* path;
    const char* key;
  };
  const Case cases[] = {{"index.html", "/index.html"},
                        {"/index.html", "/index.html"},
                        {"assets/a.js", "/assets/a.js"},
                        {"/assets/", "/assets"},
                        {"", "/"},
                        {"/", "/"},
                        {"a//b", "/a/b"},
                        {"./a/../b", "/./a/../b"}};
  for (const auto& c : cases) EXPECT_EQ(asset_key(c.path), c.key) << c.path;
}

TEST(Brotli, BadOrTruncatedDataDecodesToNothing) {
  auto ctx = build_app_context();
  std::span<const std::uint8_t> stored;
  ctx.assets->iter([&](std::string_view key, std::span<const std::uint8_t> bytes) {
    if (key == "/index.html") stored = bytes;
  });
  ASSERT_FALSE(stored.empty());
  EXPECT_TRUE(brotli_decompress(stored).has_value());
  EXPECT_FALSE(brotli_decompress(stored.first(stored.size() / 2)).has_value());
  EXPECT_FALSE(brotli_decompress({}).has_value());
  Bytes garbage = {0xff, 0xff, 0xff, 0xff, 0x00, 0x11};
  EXPECT_FALSE(brotli_decompress(garbage).has_value());
  Bytes trailing(stored.begin(), stored.end());
  trailing.push_back(0x42);
  EXPECT_FALSE(brotli_decompress(trailing).has_value());

  AssetEntry bad{"/bad", std::span<const std::uint8_t>(garbage)};
  EmbeddedAssets assets({&bad, 1}, {}, {});
  EXPECT_FALSE(assets.get("/bad").has_value());
}

}  // namespace
}  // namespace veltrane
