#pragma once
// MIME types of served assets, by file extension. WebKit refuses a module script that is
// not served with a JavaScript type, so the table must cover what the page build emits.

#include <string_view>

namespace veltrane::shell {

// "application/octet-stream" for an unknown extension.
std::string_view mime_type(std::string_view path);

}  // namespace veltrane::shell
