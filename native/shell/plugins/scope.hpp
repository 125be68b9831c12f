#pragma once
// Matching a plugin's scope entries. An entry is an object whose `field` member holds a
// glob pattern ({"path": "$APPCONFIG/*"}, {"url": "https://*"}) or the bare pattern text.
// A value is admitted when an allowed entry matches it and no denied entry does, across
// the command's own scope and its plugin's global scope.

#include <filesystem>
#include <string>
#include <string_view>

#include "core/plugin.hpp"

namespace veltrane::shell {

// `rest` is the path below the configuration directory: "" for the directory itself,
// "/name" for an entry directly inside it. `absolute` is the whole path, for patterns that
// start with no variable.
bool path_in_scope(const Admission& admission, std::string_view rest, const std::filesystem::path& absolute);

// The whole URL must match; "*" crosses "/".
bool url_in_scope(const Admission& admission, std::string_view url);

}  // namespace veltrane::shell
