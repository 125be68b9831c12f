// File access ("plugin:fs|…") relative to the configuration directory. Every path goes
// through the same admission: the base directory must be AppConfig, the path a plain
// relative one, and the path must match the scope the access check handed over; it is
// never normalised into an allowed one. A final symlink is followed only when it stays
// within the scope.
#include <algorithm>
#include <functional>
#include <map>
#include <system_error>

#include "file_io.hpp"
#include "plugins.hpp"
#include "scope.hpp"

namespace veltrane::shell {
namespace {

namespace stdfs = std::filesystem;

// The directory the page's "AppConfig" names.
constexpr std::string_view kAppConfigBase = "AppConfig";
constexpr int kMaxLinkHops = 40;

std::string in_quotes(std::string_view path) { return "\"" + std::string(path) + "\""; }

std::string describe(std::string_view path) {
  return path.empty() ? std::string("the configuration directory") : in_quotes(path);
}

const nlohmann::json* member(const nlohmann::json& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

bool flag(const nlohmann::json& options, const char* name, bool fallback) {
  const nlohmann::json* v = member(options, name);
  return v && v->is_boolean() ? v->get<bool>() : fallback;
}

// An admitted path: the text the page gave and where it leads on disk.
struct Target {
  std::string path;
  stdfs::path full;
  bool is_dir_itself = false;
};

// Refuses what a lexically plain path may not hold: roots, "." and ".." segments, NUL.
Status check_lexically(const std::string& path) {
  if (path.find('\0') != std::string::npos) return fail("it contains a NUL character");
  if (path.front() == '/' || path.front() == '\\' || stdfs::path(path).has_root_path())
    return fail("absolute paths are not allowed");
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    std::string_view segment(path.data() + start, end - start);
    if (segment == "..") return fail("it leaves the configuration directory");
    if (segment == ".") return fail("\".\" segments are not allowed");
    start = end + 1;
  }
  // The platform judges each name between slashes; where '\\' separates too, it refuses it.
  for (std::size_t name_start = 0; name_start < path.size();) {
    std::size_t name_end = std::min(path.find('/', name_start), path.size());
    if (name_end > name_start)
      if (auto name = file_io::check_name(std::string_view(path).substr(name_start, name_end - name_start)); !name)
        return name;
    name_start = name_end + 1;
  }
  return {};
}

class FsPlugin final : public Plugin {
 public:
  std::string_view name() const override { return "fs"; }

  Status setup(const PluginEnv& env) override {
    if (env.app_config_dir.empty()) return fail("the configuration directory cannot be determined");
    dir_ = env.app_config_dir;
    // A write cut short by a crash leaves its temporary file; nothing else would remove it.
    file_io::remove_stale_temporaries(dir_);
    return {};
  }

  Reply invoke(const Invocation& call) override {
    // A handler answers why it failed; the reply puts what failed, on which path, before it.
    using Handler = Reply (FsPlugin::*)(const Invocation&, const Target&);
    struct Command {
      Handler handler;
      bool follow_links;
      std::string_view failed;
    };
    static const std::map<std::string_view, Command> commands{
        {"exists", {&FsPlugin::exists, true, "cannot examine "}},
        {"read_text_file", {&FsPlugin::read, true, "cannot read "}},
        {"read_file", {&FsPlugin::read, true, "cannot read "}},
        {"write_text_file", {&FsPlugin::write, true, "cannot write "}},
        {"create", {&FsPlugin::create, true, "cannot create "}},
        {"mkdir", {&FsPlugin::mkdir, false, "cannot make the directory "}},
        {"remove", {&FsPlugin::remove, false, "cannot remove "}},
    };
    auto it = commands.find(call.command);
    if (it == commands.end()) return fail("plugin:fs|" + std::string(call.command) + " is not supported by this shell");
    const Command& command = it->second;
    auto target = admit(call, command.follow_links);
    if (!target) return fail(target.error());
    try {
      Reply reply = (this->*command.handler)(call, *target);
      if (!reply.ok) reply.error = std::string(command.failed) + describe(target->path) + ": " + reply.error;
      return reply;
    } catch (const std::exception& e) {
      return fail(std::string(call.command) + " failed for " + describe(target->path) + ": " + e.what());
    }
  }

 private:
  Result<Target> admit(const Invocation& call, bool follow_links) const {
    const nlohmann::json* path_arg = member(call.args, "path");
    if (!path_arg || !path_arg->is_string()) return fail("missing the text argument \"path\"");
    Target t{path_arg->get<std::string>(), dir_, false};
    auto refuse = [&](std::string_view why) {
      return fail("refused path " + in_quotes(t.path) + ": " + std::string(why));
    };

    const nlohmann::json* options = member(call.args, "options");
    const nlohmann::json* base = options ? member(*options, "baseDir") : nullptr;
    if (!base || *base != kAppConfigBase) return refuse("the base directory must be \"AppConfig\"");

    std::string rest;
    if (t.path.empty()) {
      t.is_dir_itself = true;
    } else {
      if (auto plain = check_lexically(t.path); !plain) return refuse(plain.error());
      rest = "/" + t.path;
      t.full = file_io::child(dir_, t.path);
    }
    if (!path_in_scope(call.admission, rest, t.full)) return refuse("it is outside the allowed file scope");

    if (follow_links && !t.is_dir_itself) {
      auto resolved = resolve_links(t.full);
      if (!resolved) return refuse(resolved.error());
      const stdfs::path& real = *resolved;
      if (real != t.full) {
        if (!link_target_in_scope(call.admission, real))
          return refuse("it is a symbolic link that leads outside the allowed file scope");
        t.full = real;
      }
    }
    return t;
  }

  // Follows a chain of symlinks at the final component; directories above are resolved too.
  static Result<stdfs::path> resolve_links(stdfs::path p) {
    std::error_code ec;
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
      auto link = file_io::read_link(p);
      if (!link) return fail(link.error());
      const std::optional<stdfs::path>& next = *link;
      if (!next) return p;
      p = next->is_absolute() ? *next : p.parent_path() / *next;
      stdfs::path canonical = stdfs::weakly_canonical(p, ec);
      p = ec ? p.lexically_normal() : canonical;
    }
    return fail("too many levels of symbolic links");
  }

  bool link_target_in_scope(const Admission& admission, const stdfs::path& real) const {
    std::error_code ec;
    stdfs::path dir = stdfs::weakly_canonical(dir_, ec);
    if (ec) dir = dir_.lexically_normal();
    if (real == dir) return path_in_scope(admission, "", real);
    if (real.parent_path() != dir) return false;
    return path_in_scope(admission, "/" + real.filename().string(), real);
  }

  Reply exists(const Invocation&, const Target& t) {
    std::error_code ec;
    auto st = stdfs::status(t.full, ec);
    return Reply::of(!ec && stdfs::exists(st));
  }

  Reply read(const Invocation&, const Target& t) {
    if (t.is_dir_itself) return fail("it is a directory");
    auto content = file_io::read_all(t.full);
    if (!content) return fail(content.error());
    return Reply::bytes(std::move(content).value());
  }

  Reply write(const Invocation& call, const Target& t) {
    if (t.is_dir_itself) return fail("it is a directory");
    static const std::vector<std::uint8_t> empty;
    const std::vector<std::uint8_t>& bytes = call.body ? *call.body : empty;
    const nlohmann::json* options = member(call.args, "options");
    const bool append = options && flag(*options, "append", false);
    const bool create = !options || flag(*options, "create", true);
    std::error_code ec;
    if (!create && !stdfs::exists(stdfs::symlink_status(t.full, ec))) return fail("it does not exist");
    return append ? file_io::append(t.full, bytes) : file_io::replace(t.full, bytes);
  }

  Reply create(const Invocation&, const Target& t) {
    if (t.is_dir_itself) return fail("it is a directory");
    return file_io::create_or_truncate(t.full);
  }

  Reply mkdir(const Invocation& call, const Target& t) {
    const nlohmann::json* options = member(call.args, "options");
    const bool recursive = options && flag(*options, "recursive", false);
    std::error_code ec;
    if (recursive) {
      if (auto made = make_directories(t.full); !made) return made;
      if (!stdfs::is_directory(t.full, ec)) return fail("another kind of entry exists there");
      return {};
    }
    if (stdfs::exists(stdfs::symlink_status(t.full, ec))) return fail("it already exists");
    if (t.is_dir_itself) {
      // The base of the configuration directory is the platform's to provide. On Windows the
      // roaming folder always exists; an XDG config home may not yet, and is then made 0700.
      if (auto made = file_io::ensure_private_dirs(t.full.parent_path()); !made) return made;
    }
    return file_io::make_directory(t.full);
  }

  // Each missing level, with the system's text for the one that cannot be made.
  static Status make_directories(const stdfs::path& dir) {
    std::error_code ec;
    if (dir.empty() || stdfs::is_directory(dir, ec)) return {};
    if (dir.has_parent_path() && dir.parent_path() != dir)
      if (auto parent = make_directories(dir.parent_path()); !parent) return parent;
    auto made = file_io::make_directory(dir);
    if (!made && stdfs::is_directory(dir, ec)) return {};  // made meanwhile
    return made;
  }

  // A file, a symlink (not what it points to) or an empty directory.
  Reply remove(const Invocation& call, const Target& t) {
    const nlohmann::json* options = member(call.args, "options");
    if (options && flag(*options, "recursive", false)) return fail("recursive removal is not supported");
    if (t.is_dir_itself) return fail("the configuration directory itself is not removed");
    std::error_code ec;
    if (!stdfs::remove(t.full, ec)) return fail(ec ? ec.message() : "it does not exist");
    return {};
  }

  stdfs::path dir_;
};

}  // namespace

std::unique_ptr<Plugin> make_fs_plugin() { return std::make_unique<FsPlugin>(); }

}  // namespace veltrane::shell
