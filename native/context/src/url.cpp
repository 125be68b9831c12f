#include "veltrane/url.hpp"

#include <charconv>

namespace veltrane {
namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::optional<std::uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return std::nullopt;
}

bool forbidden_host_char(char c) {
  switch (c) {
    case ' ':
    case '#':
    case '%':
    case '/':
    case ':':
    case '<':
    case '>':
    case '?':
    case '@':
    case '[':
    case '\\':
    case ']':
    case '^':
    case '|':
    case '\t':
    case '\n':
    case '\r':
      return true;
    default:
      return static_cast<unsigned char>(c) < 0x20 || c == 0x7f;
  }
}

}  // namespace

std::string Url::to_string() const {
  std::string s = scheme + "://" + host;
  // A char, not a one-letter literal: GCC 12 at -O3 warns falsely (-Wrestrict) on literal + string.
  if (port) s += ':' + std::to_string(*port);
  s += path;
  if (query) s += "?" + *query;
  if (fragment) s += "#" + *fragment;
  return s;
}

Result<Url> parse_url(std::string_view text) {
  // Leading and trailing blanks and control characters are not part of a URL.
  while (!text.empty() && static_cast<unsigned char>(text.front()) <= 0x20) text.remove_prefix(1);
  while (!text.empty() && static_cast<unsigned char>(text.back()) <= 0x20) text.remove_suffix(1);

  Url url;
  std::size_t colon = text.find(':');
  bool scheme_ok = colon != std::string_view::npos && colon > 0 && is_alpha(text[0]);
  for (std::size_t i = 0; scheme_ok && i < colon; ++i) {
    char c = text[i];
    scheme_ok = is_alpha(c) || is_digit(c) || c == '+' || c == '-' || c == '.';
  }
  if (!scheme_ok) return fail("relative URL without a base");
  for (std::size_t i = 0; i < colon; ++i) url.scheme += lower(text[i]);

  std::string_view rest = text.substr(colon + 1);
  if (rest.substr(0, 2) != "//") return fail("URL has no authority");
  rest.remove_prefix(2);

  std::size_t auth_end = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, auth_end);
  rest = auth_end == std::string_view::npos ? std::string_view{} : rest.substr(auth_end);

  if (auto at = authority.rfind('@'); at != std::string_view::npos)
    return fail("credentials in a URL are not supported");

  std::string_view host = authority;
  std::string_view port_text;
  bool has_port = false;
  if (!host.empty() && host.front() == '[') {
    std::size_t close = host.find(']');
    if (close == std::string_view::npos) return fail("invalid IPv6 address");
    for (char c : host.substr(1, close - 1))
      if (!(is_digit(c) || (lower(c) >= 'a' && lower(c) <= 'f') || c == ':' || c == '.'))
        return fail("invalid IPv6 address");
    std::string_view after = host.substr(close + 1);
    host = host.substr(0, close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return fail("invalid IPv6 address");
      has_port = true;
      port_text = after.substr(1);
    }
  } else if (auto c = host.rfind(':'); c != std::string_view::npos) {
    has_port = true;
    port_text = host.substr(c + 1);
    host = host.substr(0, c);
  }
  if (host.empty()) return fail("empty host");
  if (host.front() != '[')
    for (char c : host)
      if (forbidden_host_char(c)) return fail("invalid domain character");
  for (char c : host) url.host += lower(c);

  if (has_port && !port_text.empty()) {
    unsigned value = 0;
    auto [p, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), value);
    if (ec != std::errc() || p != port_text.data() + port_text.size() || value > 65535)
      return fail("invalid port number");
    if (default_port(url.scheme) != value) url.port = static_cast<std::uint16_t>(value);
  }

  std::size_t hash = rest.find('#');
  if (hash != std::string_view::npos) {
    url.fragment = std::string(rest.substr(hash + 1));
    rest = rest.substr(0, hash);
  }
  std::size_t q = rest.find('?');
  if (q != std::string_view::npos) {
    url.query = std::string(rest.substr(q + 1));
    rest = rest.substr(0, q);
  }
  url.path = rest.empty() ? std::string("/") : std::string(rest);
  for (char& c : url.path)
    if (c == '\\') c = '/';
  return url;
}

}  // namespace veltrane
