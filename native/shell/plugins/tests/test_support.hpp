#pragma once
// What the plugin tests share: a scratch directory, the capability set's global scopes
// and a way to call a plugin as the shell core does after an admitted access check.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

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

// The folder's entries by name, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

#ifndef _WIN32
// Holds the file as a running write holds its temporary file: by an open-file-description
// write lock, which conflicts with clean-up's lock whatever the process. The descriptor to
// close, or -1.
inline int hold_as_a_write(const std::filesystem::path& file) {
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  if (fd >= 0 && ::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}
#endif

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
