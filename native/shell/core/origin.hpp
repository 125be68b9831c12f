#pragma once
// The application's own origin: our URI scheme with a fixed host. WebKit cannot serve
// http itself, so the embedded page lives under this scheme instead.

#include <string>
#include <string_view>

namespace veltrane::shell {

inline constexpr std::string_view kAppScheme = "veltrane";
inline constexpr std::string_view kAppHost = "localhost";

// "veltrane://localhost"
std::string app_origin();

// The address of an app-relative page ("index.html" -> "veltrane://localhost/index.html").
std::string app_url(std::string_view app_path);

// True when the address is on the application's own origin: exactly our scheme and host,
// no user part, no port. This is what decides "local" for the access check.
bool is_app_origin(std::string_view uri);

// The origin part of an address: "scheme://authority" for hierarchical addresses, the
// whole address otherwise (so two such addresses share an origin only when equal).
std::string_view origin_of(std::string_view uri);

// Percent-decodes a request path; nothing changes where a '%' is not followed by two hex
// digits.
std::string percent_decode(std::string_view text);

}  // namespace veltrane::shell
