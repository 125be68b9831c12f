#pragma once
// What the plugin tests share: a scratch directory, the capability set's global scopes
// and a way to call a plugin as the shell core does after an admitted access check.

#include <cstdio>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "plugins.hpp"

namespace veltrane::shell::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "veltrane-plugins-XXXXXX").string();
    path_ = ::mkdtemp(tmpl.data());
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// The application's global scopes, as the capability set grants them.
inline ScopeGrant fs_global_scope() {
  return {{{{"path", "$APPCONFIG"}}, {{"path", "$APPCONFIG/*"}}, {{"path", "$APPCONFIG"}}, {{"path", "$APPCONFIG/*"}}},
          {}};
}
inline ScopeGrant opener_global_scope() {
  return {{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}}, {}};
}

inline Reply call(Plugin& plugin, std::string_view command, const nlohmann::json& args, const ScopeGrant* global,
                  const std::vector<std::uint8_t>* body = nullptr) {
  return plugin.invoke(Invocation{command, args, body, Admission{nullptr, global}});
}

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string text_of(const std::filesystem::path& file) {
  auto content = std::vector<char>();
  if (FILE* f = std::fopen(file.c_str(), "rb")) {
    char buf[4096];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) content.insert(content.end(), buf, buf + n);
    std::fclose(f);
  }
  return {content.begin(), content.end()};
}

inline void write_text(const std::filesystem::path& file, std::string_view text) {
  FILE* f = std::fopen(file.c_str(), "wb");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

class FakeDesktop final : public DesktopServices {
 public:
  std::filesystem::path config_dir;
  std::optional<std::string> open_error;
  mutable std::vector<std::string> opened;

  std::filesystem::path user_config_dir() const override { return config_dir; }
  std::optional<std::string> open_uri(const std::string& uri) const override {
    if (open_error) return open_error;
    opened.push_back(uri);
    return std::nullopt;
  }
};

}  // namespace veltrane::shell::testing
