#pragma once
// What the plugin tests share: a scratch directory, the capability set's global scopes
// and a way to call a plugin as the shell core does after an admitted access check.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "plugins.hpp"

namespace veltrane::shell::testing {

class ScratchDir {
 public:
  ScratchDir() {
    std::random_device random;
    do {
      path_ = std::filesystem::temp_directory_path() / ("veltrane-plugins-" + std::to_string(random()));
    } while (!std::filesystem::create_directory(path_));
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

// The arguments of a file command on `path` in the configuration directory.
inline nlohmann::json in_config(std::string path) {
  return {{"path", std::move(path)}, {"options", {{"baseDir", "AppConfig"}}}};
}

inline std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

inline std::string text_of(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void write_text(const std::filesystem::path& file, std::string_view text) {
  std::ofstream out(file, std::ios::binary);
  out.write(text.data(), static_cast<std::streamsize>(text.size()));
}

class FakeDesktop final : public DesktopServices {
 public:
  std::optional<std::string> open_error;
  mutable std::vector<std::string> opened;

  Status open_uri(const std::string& uri) const override {
    if (open_error) return fail(*open_error);
    opened.push_back(uri);
    return {};
  }
};

}  // namespace veltrane::shell::testing
