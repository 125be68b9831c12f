#pragma once
// File primitives of the file-access and start-at-login plugins, with the platform's own
// guarantees (durable replacement, no following of a final symlink). Errors come back as
// the system's text, for the caller to prefix with the path it was given.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>
#include <string>
#include <variant>
#include <vector>

namespace veltrane::shell::file_io {

// The entry `name` (UTF-8) directly inside `dir`.
std::filesystem::path child(const std::filesystem::path& dir, std::string_view name);

// Why this platform cannot take `name` as one plain file name (a device, a stream, a name
// the system would silently change), or nothing when it can.
std::optional<std::string> name_refusal(std::string_view name);

// What the final component's link points at, as the link holds it; nothing when it is no
// link; the error text when the link cannot be read or is one the platform never follows.
std::variant<std::optional<std::filesystem::path>, std::string> read_link(const std::filesystem::path& path);

// The file's whole content; a directory or a symlink is refused.
std::variant<std::vector<std::uint8_t>, std::string> read_all(const std::filesystem::path& file);

// Replaces the file's content through a temporary file in the same directory, flushed to
// disk before it is renamed over the file: a crash leaves either the old or the new file,
// and may leave the temporary file (".veltrane.tmp-<pid>-<n>").
// A missing file is made (with the mode a new file gets); an existing one keeps its mode.
std::optional<std::string> replace(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Removes the temporary files of replace (and of its earlier scheme,
// ".<file name>.tmp-<pid>-<n>") whose writers no longer run. Call it before this process
// writes in the directory: its own pid then counts as an earlier process's.
void remove_stale_temporaries(const std::filesystem::path& dir);

// The name of replace's temporary file for writer `pid`'s `n`th write. It does not hold the
// file's own name, so it fits wherever that name fits.
std::string temporary_name(std::uint64_t pid, unsigned n);

// The writer's pid in a temporary file name of replace or of its earlier scheme; nothing for
// any other name.
std::optional<std::uint64_t> temporary_writer(std::string_view name);

// Appends to the file, making it when it is missing, and flushes it to disk.
std::optional<std::string> append(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Makes an empty file or empties an existing one.
std::optional<std::string> create_or_truncate(const std::filesystem::path& file);

// Makes the directory and any missing parents, each new one readable by the user alone.
std::optional<std::string> ensure_private_dirs(const std::filesystem::path& dir);

}  // namespace veltrane::shell::file_io
