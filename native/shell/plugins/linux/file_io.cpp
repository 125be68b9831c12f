#include "file_io.hpp"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <veltrane/result.hpp>

namespace veltrane::shell::file_io {
namespace {

Error system_error(int err) { return fail(std::strerror(err)); }

class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  void reset(int fd) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  // Closing can report a failed write-back; keep that error.
  int close() {
    int rc = ::close(fd_);
    fd_ = -1;
    return rc == 0 ? 0 : errno;
  }

 private:
  int fd_;
};

int write_fully(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Refuses anything but a regular file.
Status check_regular_file(const struct stat& st) {
  if (S_ISDIR(st.st_mode)) return fail("it is a directory");
  if (!S_ISREG(st.st_mode)) return fail("it is not a regular file");
  return {};
}

// A change in place reaches every name of the file: one linked from outside the folder
// would be changed there too. (A replace gives the name a file of its own instead.)
Status only_one_link(const struct stat& st) {
  if (st.st_nlink <= 1) return {};
  return hard_links_for_change(st.st_nlink);
}

Error too_large(std::uint64_t size) {
  return fail("it is too large to read: " + std::to_string(size) + " bytes, more than the " +
              std::to_string(kMaxReadBytes) + " that are read at most");
}

bool same_file(int fd, const std::filesystem::path& path) {
  struct stat opened {
  }, named{};
  return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// An open-file-description lock on the whole file: it belongs to the open file, not to the
// process, so it conflicts between any two opens and tells nothing of a pid.
bool try_lock(int fd, short type) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// A write's hold on its new temporary file: a write lock, which clean-up (a read lock)
// never gets while the write lasts. Clean-up elsewhere may have taken the file between its
// creation and the lock; then it is not ours any more. Where the file system has no locks,
// clean-up cannot lock either and removes nothing, so the write goes on without one.
bool hold_temporary(int fd, const std::filesystem::path& temp) {
  if (!try_lock(fd, F_WRLCK) && (errno == EAGAIN || errno == EACCES)) return false;
  return same_file(fd, temp);
}

}  // namespace

std::filesystem::path child(const std::filesystem::path& dir, std::string_view name) { return dir / name; }

// Any byte but '/' and NUL makes a name here, and the callers split at '/' and refuse NUL.
Status check_name(std::string_view) { return {}; }

Result<std::optional<std::filesystem::path>> read_link(const std::filesystem::path& path) {
  std::error_code ec;
  auto st = std::filesystem::symlink_status(path, ec);
  if (ec || !std::filesystem::is_symlink(st)) return std::nullopt;
  auto target = std::filesystem::read_symlink(path, ec);
  if (ec) return fail("its symbolic link cannot be read: " + ec.message());
  return std::optional<std::filesystem::path>(std::move(target));
}

Result<std::vector<std::uint8_t>> read_all(const std::filesystem::path& file) {
  // O_NONBLOCK: a FIFO must be refused, not waited on; regular files ignore the flag.
  Fd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
  if (fd.get() < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  if (auto regular = check_regular_file(st); !regular) return fail(regular.error());
  if (static_cast<std::uint64_t>(st.st_size) > kMaxReadBytes) return too_large(static_cast<std::uint64_t>(st.st_size));
  std::vector<std::uint8_t> out;
  out.reserve(static_cast<std::size_t>(st.st_size));
  std::uint8_t buf[16384];
  for (;;) {
    ssize_t n = ::read(fd.get(), buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      return system_error(errno);
    }
    if (n == 0) break;
    // It may grow while it is read.
    const std::uint64_t size = out.size() + static_cast<std::size_t>(n);
    if (size > kMaxReadBytes) return too_large(size);
    out.insert(out.end(), buf, buf + n);
  }
  return out;
}

Status replace(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  const std::filesystem::path dir = file.parent_path();
  struct stat old {};
  const bool named = ::lstat(file.c_str(), &old) == 0;
  if (!named && errno != ENOENT) return system_error(errno);
  // A symlink under the name is never followed: the rename puts the new file in the link's
  // place, and what the link leads to is left alone.
  const bool existed = named && !S_ISLNK(old.st_mode);
  if (existed) {
    if (auto regular = check_regular_file(old); !regular) return regular;
    // The rename would get round a file made read-only; refuse as writing in place would.
    if (::access(file.c_str(), W_OK) != 0) return system_error(errno);
  }

  // A hidden name unique to this process and call; O_EXCL makes a clash an error, not a share.
  // It does not hold the file's name, so it fits wherever that name fits. A writer of
  // another pid namespace may use the same names: a clash, or a file lost to clean-up
  // before it was held, takes the next name.
  static std::atomic<unsigned> counter{0};
  constexpr int kAttempts = 8;
  std::filesystem::path temp;
  Fd fd(-1);
  for (int attempt = 1;; ++attempt) {
    temp = dir / temporary_name(static_cast<std::uint64_t>(::getpid()), counter.fetch_add(1));
    fd.reset(::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666));
    if (fd.get() >= 0 && hold_temporary(fd.get(), temp)) break;
    const int err = fd.get() < 0 ? errno : EEXIST;
    fd.reset(-1);
    if (err != EEXIST || attempt == kAttempts) return system_error(err);
  }
  auto abandon = [&](int err) {
    ::unlink(temp.c_str());
    return system_error(err);
  };
  if (existed && ::fchmod(fd.get(), old.st_mode & 07777) != 0) return abandon(errno);
  if (int err = write_fully(fd.get(), bytes)) return abandon(err);
  if (::fsync(fd.get()) != 0) return abandon(errno);
  // The lock lasts while any descriptor of the open file does: one stays open across the
  // rename, and closing the other still reports a failed write-back.
  Fd held(::fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
  if (held.get() < 0) return abandon(errno);
  if (int err = fd.close()) return abandon(err);
  if (::rename(temp.c_str(), file.c_str()) != 0) return abandon(errno);
  held.close();
  // Make the rename itself durable; the data is already safe, so a failure here is not reported.
  Fd dfd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dfd.get() >= 0) ::fsync(dfd.get());
  return {};
}

Status append(const std::filesystem::path& file, std::span<const std::uint8_t> bytes) {
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (fd.get() < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  if (auto regular = check_regular_file(st); !regular) return regular;
  if (auto linked = only_one_link(st); !linked) return linked;
  if (int err = write_fully(fd.get(), bytes)) return system_error(err);
  if (::fsync(fd.get()) != 0) return system_error(errno);
  if (int err = fd.close()) return system_error(err);
  return {};
}

Status create_or_truncate(const std::filesystem::path& file) {
  // No O_TRUNC on open: a FIFO or device must be refused before anything touches it.
  Fd fd(::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, 0666));
  if (fd.get() < 0) return system_error(errno);
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return system_error(errno);
  if (auto regular = check_regular_file(st); !regular) return regular;
  if (auto linked = only_one_link(st); !linked) return linked;
  if (::ftruncate(fd.get(), 0) != 0) return system_error(errno);
  if (int err = fd.close()) return system_error(err);
  return {};
}

void remove_stale_temporaries(const std::filesystem::path& dir) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    const std::filesystem::path& path = it->path();
    if (!temporary_writer(path.filename().string())) continue;
    Fd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // Held by its write, or a file system that cannot tell: it stays. Our read lock keeps
    // a write from taking the file while it is removed.
    if (!try_lock(fd.get(), F_RDLCK)) continue;
    if (same_file(fd.get(), path)) ::unlink(path.c_str());
  }
}

Status make_directory(const std::filesystem::path& dir) {
  if (::mkdir(dir.c_str(), 0777) != 0) return system_error(errno);
  return {};
}

Status ensure_private_dirs(const std::filesystem::path& dir) {
  if (dir.empty()) return {};
  struct stat st {};
  if (::stat(dir.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return {};
    return fail(dir.string() + " is not a directory");
  }
  if (errno != ENOENT) return system_error(errno);
  if (dir.has_parent_path() && dir.parent_path() != dir) {
    if (auto parent = ensure_private_dirs(dir.parent_path()); !parent) return parent;
  }
  if (::mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return system_error(errno);
  return {};
}

}  // namespace veltrane::shell::file_io
