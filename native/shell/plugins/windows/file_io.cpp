// File primitives on Win32, on UTF-16 paths. Reparse points (symbolic links, junctions)
// are never followed: every open names the entry itself, and one that turns out to be a
// reparse point is refused.
#include "file_io.hpp"

#include <windows.h>

#include <array>
#include <atomic>
#include <cwctype>
#include <iterator>

#include "windows/win32_text.hpp"

namespace veltrane::shell::file_io {
namespace {

Error system_error(DWORD code) { return fail(win32::error_message(code)); }
Error last_error() { return system_error(GetLastError()); }

constexpr const char* kReparse = "it is a symbolic link or another reparse point, which is not followed";

// What a replaced file keeps of its attributes beside its security; read-only is refused,
// and archive is set by every write.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED;

// The pauses of a replace for a program that holds the old file open: 300 ms in all.
constexpr DWORD kReplacePausesMs[] = {10, 20, 40, 80, 150};

Error too_large(std::uint64_t size) {
  return fail("it is too large to read: " + std::to_string(size) + " bytes, more than the " +
              std::to_string(kMaxReadBytes) + " that are read at most");
}

class Handle {
 public:
  explicit Handle(HANDLE h) : h_(h) {}
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  ~Handle() {
    if (valid()) CloseHandle(h_);
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE; }
  HANDLE get() const { return h_; }
  bool close() {
    const BOOL ok = CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Opens the entry itself, a directory or a reparse point included, so it can be judged.
Handle open_entry(const std::filesystem::path& file, DWORD access, DWORD disposition) {
  return Handle(CreateFileW(file.c_str(), access, kShareAll, nullptr, disposition,
                            FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT | FILE_FLAG_BACKUP_SEMANTICS,
                            nullptr));
}

// Refuses anything but a regular file.
Status check_regular_file(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(h, &info)) {
    // Consoles, pipes and devices have no such information.
    return fail("it is not a regular file");
  }
  if (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) return fail(kReparse);
  if (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return fail("it is a directory");
  if (GetFileType(h) != FILE_TYPE_DISK) return fail("it is not a regular file");
  return {};
}

// The names of the opened file; 1 where the system cannot tell.
DWORD link_count(HANDLE h) {
  BY_HANDLE_FILE_INFORMATION info{};
  return GetFileInformationByHandle(h, &info) ? info.nNumberOfLinks : 1;
}

// A change in place reaches every name of the file: one linked from outside the folder
// would be changed there too. (A replace gives the name a file of its own instead.)
Status only_one_link(HANDLE h) {
  if (const DWORD links = link_count(h); links > 1) return hard_links_for_change(links);
  return {};
}

Status write_fully(HANDLE h, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, 1u << 30));
    DWORD n = 0;
    if (!WriteFile(h, bytes.data() + done, chunk, &n, nullptr)) return last_error();
    done += n;
  }
  return {};
}

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::towupper(static_cast<unsigned char>(a[i])) != std::towupper(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

}  // namespace

std::filesystem::path child(const std::filesystem::path& dir, std::string_view name) {
  return dir / std::filesystem::path(win32::widen(name));
}

Status check_name(std::string_view name) {
  for (unsigned char c : name) {
    if (c < 0x20) return fail("it contains a control character");
    if (c == ':') return fail("it names an alternate data stream or a drive");
    // A separator here: "sub\\x" would reach a deeper folder past the scope's "one name".
    if (c == '\\') return fail("it contains a backslash");
    if (std::string_view("<>\"|?*").find(static_cast<char>(c)) != std::string_view::npos)
      return fail("it contains a character Windows does not allow in file names");
  }
  // Windows drops these when it opens the name, so another entry would be meant.
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) return fail("it ends in a dot or a blank");
  // A device name stays a device with any extension: "NUL", "con.txt", "COM1.json".
  std::string_view stem = name.substr(0, name.find('.'));
  while (!stem.empty() && stem.back() == ' ') stem.remove_suffix(1);
  static constexpr std::array<std::string_view, 6> kDevices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (auto device : kDevices)
    if (equals_ignoring_case(stem, device)) return fail("it is a device name");
  // COM0 to LPT9, and with the superscript digits ¹ ² ³ as well.
  if (stem.size() >= 4 &&
      (equals_ignoring_case(stem.substr(0, 3), "COM") || equals_ignoring_case(stem.substr(0, 3), "LPT"))) {
    const std::string_view digit = stem.substr(3);
    if ((digit.size() == 1 && digit[0] >= '0' && digit[0] <= '9') || digit == "\xC2\xB9" || digit == "\xC2\xB2" ||
        digit == "\xC2\xB3")
      return fail("it is a device name");
  }
  return {};
}

Result<std::optional<std::filesystem::path>> read_link(const std::filesystem::path& path) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT)) return fail(kReparse);
  return std::nullopt;
}

Result<std::vector<std::uint8_t>> read_all(const std::filesystem::path& file) {
  Handle h = open_entry(file, GENERIC_READ, OPEN_EXISTING);
  if (!h.valid()) return last_error();
  if (auto regular = check_regular_file(h.get()); !regular) return fail(regular.error());
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(h.get(), &size)) return last_error();
  if (static_cast<std::uint64_t>(size.QuadPart) > kMaxReadBytes) return too_large(size.QuadPart);
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(size.QuadPart));
  std::uint8_t buf[16384];
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(h.get(), buf, sizeof buf, &n, nullptr)) return last_error();
    if (n == 0) break;
    // It may grow while it is read.
    if (out.size() + n > kMaxReadBytes) return too_large(out.size() + n);
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

namespace {

bool sharing_violation(DWORD error) {
  return error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION || error == ERROR_UNABLE_TO_REMOVE_REPLACED;
}

// Whether another program holds the file open without sharing its deletion, as a replace
// needs. Asked before each replace: a failed one can leave a file of its own behind (Wine's
// does).
bool held_against_deletion(const std::filesystem::path& file) {
  Handle h = open_entry(file, GENERIC_READ | DELETE, OPEN_EXISTING);
  return !h.valid() && sharing_violation(GetLastError());
}

// Puts the written temporary file in the place of `file`. An existing file is replaced by
// the system's replace, which keeps its attributes, security and identity; a program that
// holds it open without delete sharing (an indexer, a backup) gets a few hundred
// milliseconds to let go. The error code, or ERROR_SUCCESS.
DWORD put_in_place(const std::filesystem::path& temp, const std::filesystem::path& file, bool existed) {
  auto move = [&] {
    // Write-through: the move is on disk when it returns, so a crash leaves one whole file.
    return MoveFileExW(temp.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
               ? DWORD(ERROR_SUCCESS)
               : GetLastError();
  };
  if (!existed) return move();
  for (std::size_t attempt = 0;; ++attempt) {
    const bool last = attempt == std::size(kReplacePausesMs);
    DWORD error = ERROR_SHARING_VIOLATION;
    if (!held_against_deletion(file)) {
      if (ReplaceFileW(file.c_str(), temp.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr))
        return ERROR_SUCCESS;
      error = GetLastError();
    }
    // Gone since it was looked at: then there is nothing to keep.
    if (error == ERROR_FILE_NOT_FOUND && GetFileAttributesW(file.c_str()) == INVALID_FILE_ATTRIBUTES &&
        GetFileAttributesW(temp.c_str()) != INVALID_FILE_ATTRIBUTES)
      return move();
    // The old file is gone from its name and the new one still under its temporary name.
    if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2) {
      const DWORD moved = move();
      return moved == ERROR_SUCCESS ? moved : error;
    }
    if (!sharing_violation(error) || last) return error;
    // Held meanwhile without delete sharing, so that another start's clean-up leaves it.
    Handle guard(CreateFileW(temp.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
    Sleep(kReplacePausesMs[attempt]);
  }
}

}  // namespace

Status replace(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  bool existed = false;
  DWORD kept_attributes = 0;
  {
    Handle old = open_entry(file, FILE_READ_ATTRIBUTES, OPEN_EXISTING);
    if (old.valid()) {
      if (auto regular = check_regular_file(old.get()); !regular) return regular;
      // The replace would get round a read-only file; refuse as writing in place would.
      BY_HANDLE_FILE_INFORMATION info{};
      if (!GetFileInformationByHandle(old.get(), &info)) return last_error();
      if (info.dwFileAttributes & FILE_ATTRIBUTE_READONLY) return system_error(ERROR_ACCESS_DENIED);
      existed = true;
      kept_attributes = info.dwFileAttributes & kKeptAttributes;
    } else if (GetLastError() != ERROR_FILE_NOT_FOUND) {
      return last_error();
    }
  }

  // A hidden name unique to this process and call; CREATE_NEW makes a clash an error. The
  // handle shares no deletion: while it is open, another start's clean-up cannot remove it.
  static std::atomic<unsigned> counter{0};
  const std::filesystem::path temp =
      child(file.parent_path(), temporary_name(GetCurrentProcessId(), counter.fetch_add(1)));
  Handle h(CreateFileW(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return last_error();
  auto abandon = [&](Error error) {
    if (h.valid()) h.close();
    DeleteFileW(temp.c_str());
    return error;
  };
  if (auto written = write_fully(h.get(), bytes); !written) return abandon(fail(written.error()));
  // The system's replace keeps them as well, but not Wine's.
  if (kept_attributes) {
    FILE_BASIC_INFO basic{};
    basic.FileAttributes = kept_attributes | FILE_ATTRIBUTE_ARCHIVE;
    if (!SetFileInformationByHandle(h.get(), FileBasicInfo, &basic, sizeof basic)) return abandon(last_error());
  }
  if (!FlushFileBuffers(h.get())) return abandon(last_error());
  if (!h.close()) return abandon(last_error());
  const DWORD error = put_in_place(temp, file, existed);
  // The temporary file then holds the only copy: it stays.
  if (error == ERROR_UNABLE_TO_MOVE_REPLACEMENT || error == ERROR_UNABLE_TO_MOVE_REPLACEMENT_2)
    return system_error(error);
  if (error != ERROR_SUCCESS) return abandon(system_error(error));
  return {};
}

Status append(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  Handle h = open_entry(file, FILE_APPEND_DATA | FILE_READ_ATTRIBUTES, OPEN_ALWAYS);
  if (!h.valid()) return last_error();
  if (auto regular = check_regular_file(h.get()); !regular) return regular;
  if (auto linked = only_one_link(h.get()); !linked) return linked;
  if (auto written = write_fully(h.get(), bytes); !written) return written;
  if (!FlushFileBuffers(h.get())) return last_error();
  if (!h.close()) return last_error();
  return {};
}

Status create_or_truncate(const std::filesystem::path& file) {
  Handle h = open_entry(file, GENERIC_WRITE | FILE_READ_ATTRIBUTES, OPEN_ALWAYS);
  if (!h.valid()) return last_error();
  if (auto regular = check_regular_file(h.get()); !regular) return regular;
  if (auto linked = only_one_link(h.get()); !linked) return linked;
  if (!SetEndOfFile(h.get())) return last_error();  // the position is still 0
  if (!h.close()) return last_error();
  return {};
}

void remove_stale_temporaries(const std::filesystem::path& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    if (!temporary_writer(win32::narrow(it->path().filename().native()))) continue;
    const DWORD attributes = GetFileAttributesW(it->path().c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES ||
        (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)))
      continue;
    // A writer holds its temporary file open without delete sharing while it writes, so this
    // fails for one that still writes, whatever its process id or namespace.
    DeleteFileW(it->path().c_str());
  }
}

Status make_directory(const std::filesystem::path& dir) {
  if (!CreateDirectoryW(dir.c_str(), nullptr)) return last_error();
  return {};
}

// The roaming folder's own permissions already keep other users out; new folders inherit them.
Status ensure_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  const DWORD attributes = GetFileAttributesW(dir.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES) {
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) return {};
    return fail(win32::narrow(dir.native()) + " is not a directory");
  }
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent = ensure_private_dirs(dir.parent_path()); !parent) return parent;
  }
  if (!CreateDirectoryW(dir.c_str(), nullptr) && GetLastError() != ERROR_ALREADY_EXISTS) return last_error();
  return {};
}

}  // namespace veltrane::shell::file_io
