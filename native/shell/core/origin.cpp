#include "core/origin.hpp"

#include <cctype>

namespace veltrane::shell {

std::string app_url(std::string_view origin, std::string_view app_path) {
  while (!app_path.empty() && app_path.front() == '/') app_path.remove_prefix(1);
  return std::string(origin) + "/" + std::string(app_path);
}

bool is_app_origin(std::string_view uri, std::string_view origin) {
  if (origin.empty() || uri.size() < origin.size()) return false;
  // Web views hand out the URI normalised (scheme and host in lower case).
  if (uri.substr(0, origin.size()) != origin) return false;
  if (uri.size() == origin.size()) return true;
  const char next = uri[origin.size()];
  return next == '/' || next == '?' || next == '#';
}

std::string_view origin_of(std::string_view uri) {
  const auto sep = uri.find("://");
  if (sep == std::string_view::npos) return uri;
  const auto end = uri.find_first_of("/?#", sep + 3);
  return end == std::string_view::npos ? uri : uri.substr(0, end);
}

std::string with_root_path(std::string_view uri) {
  // Only after "scheme://": "data:text/html,a://b" and "blob:x://y" have no authority.
  const auto sep = uri.find("://");
  if (sep == std::string_view::npos || sep == 0) return std::string(uri);
  for (char c : uri.substr(0, sep))
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return std::string(uri);
  const auto end = uri.find_first_of("/?#", sep + 3);
  if (end != std::string_view::npos && uri[end] == '/') return std::string(uri);
  const std::size_t at = end == std::string_view::npos ? uri.size() : end;
  return std::string(uri.substr(0, at)) + "/" + std::string(uri.substr(at));
}

static int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 2 < text.size()) {
      const int hi = hex_value(text[i + 1]);
      const int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

}  // namespace veltrane::shell
