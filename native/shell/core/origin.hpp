#pragma once
// Origins of page addresses. The application's own origin is the backend's to choose
// (Backend::app_origin): each web view serves the embedded page in its own way.

#include <string>
#include <string_view>

namespace veltrane::shell {

// The address of an app-relative page under an origin
// ("veltrane://localhost", "index.html" -> "veltrane://localhost/index.html").
std::string app_url(std::string_view origin, std::string_view app_path);

// True when the address is on exactly this origin ("scheme://host", in lower case): the
// same scheme and host, no user part, no other port. This is what decides "local" for the
// access check.
bool is_app_origin(std::string_view uri, std::string_view origin);

// The address with "/" after its authority where it has no path: "scheme://host?x=1" ->
// "scheme://host/?x=1". Any other address is returned as it is.
std::string with_root_path(std::string_view uri);

// The origin part of an address: "scheme://authority" for hierarchical addresses, the
// whole address otherwise (so two such addresses share an origin only when equal).
std::string_view origin_of(std::string_view uri);

// Percent-decodes a request path; nothing changes where a '%' is not followed by two hex
// digits.
std::string percent_decode(std::string_view text);

}  // namespace veltrane::shell
