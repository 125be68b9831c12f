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
#include <vector>

#include <veltrane/result.hpp>

namespace veltrane::shell::file_io {

// The largest file that is read: bigger ones are refused before any byte is read. A read
// holds the whole file in memory (its reply again in Base64) while the event loop waits for
// it, so a huge or sparse file must not be taken in. The page writes its files through
// messages of at most 8 MiB, about 6 MiB of content: this is well above anything it writes.
inline constexpr std::uint64_t kMaxReadBytes = std::uint64_t(64) << 20;

// The entry `name` (UTF-8) directly inside `dir`.
std::filesystem::path child(const std::filesystem::path& dir, std::string_view name);

// Fails with why this platform cannot take `name` as one plain file name (a device, a
// stream, a name the system would silently change).
Status check_name(std::string_view name);

// What the final component's link points at, as the link holds it; nothing when it is no
// link; the error text when the link cannot be read or is one the platform never follows.
Result<std::optional<std::filesystem::path>> read_link(const std::filesystem::path& path);

// The file's whole content; a directory, a symlink and a file above kMaxReadBytes are
// refused. A file with other names (hard links) is read: unlike a symlink, a hard link
// leads to no other place, and only something holding the user's rights can make one.
Result<std::vector<std::uint8_t>> read_all(const std::filesystem::path& file);

// Why a file with `links` names is not changed in place.
Error hard_links_for_change(std::uint64_t links);

// Replaces the file's content through a temporary file in the same directory, flushed to
// disk before it is renamed over the file: a crash leaves either the old or the new file,
// and may leave the temporary file (".veltrane.tmp-<pid>-<n>").
// A missing file is made (with the mode a new file gets); an existing one keeps its mode
// (on Windows its attributes and security). On Linux a symlink under the name is replaced
// itself, as a missing file is made, and never followed; Windows refuses a reparse point
// there, as everywhere.
// The write holds its temporary file (on Linux by an open-file-description lock, on Windows
// by a handle that shares no deletion) from its creation until the rename, which is how
// remove_stale_temporaries tells it from a crash's.
Status replace(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Removes the temporary files of replace that no write holds any more, and no other file.
// The write's hold decides, not the pid in the name: a pid says nothing about a writer in
// another pid namespace sharing the folder, and pids are reused.
void remove_stale_temporaries(const std::filesystem::path& dir);

// The name of replace's temporary file for writer `pid`'s `n`th write. It does not hold the
// file's own name, so it fits wherever that name fits.
std::string temporary_name(std::uint64_t pid, unsigned n);

// The writer's pid in a temporary file name of replace; nothing for any other name.
std::optional<std::uint64_t> temporary_writer(std::string_view name);

// Appends to the file, making it when it is missing, and flushes it to disk. A file with
// more than one link is refused: the append would reach it under its other names too.
Status append(const std::filesystem::path& file, std::span<const std::uint8_t> bytes);

// Makes an empty file or empties an existing one; refuses one with more than one link.
Status create_or_truncate(const std::filesystem::path& file);

// Makes one directory level; the error is the system's text.
Status make_directory(const std::filesystem::path& dir);

// Makes the directory and any missing parents, each new one readable by the user alone.
Status ensure_private_dirs(const std::filesystem::path& dir);

}  // namespace veltrane::shell::file_io
