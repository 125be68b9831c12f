// libFuzzer target on the command channel's message entry point, with the real capability
// set and the three plugins working on a scratch configuration directory. An input is
//
//   <window label> <page address>\n<message>
//
// (without a line break the whole input is a message from the widget's own page). After
// every message it checks what must hold whatever the input:
//   - the reply is a JSON object with a boolean "ok";
//   - only the application's own page in window "main" ever gets ok:true;
//   - nothing outside the scratch directory changes, and inside it only what the named
//     plugin owns (fs: the configuration directory and the entries directly in it;
//     autostart: its entry), and only for the widget's own page.
// A broken rule prints the input's verdict and aborts, which libFuzzer records as a finding.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <variant>

#include <nlohmann/json.hpp>
#include <veltrane/app_context.hpp>

#include "core/shell.hpp"
#include "fakes.hpp"
#include "plugins/plugins.hpp"

namespace {

namespace stdfs = std::filesystem;
using namespace veltrane;
using namespace veltrane::shell;

// Layout of the sandbox: <root>/outside holds what no command may touch; <root>/config is
// the scratch directory, the user's configuration folder as the plugins see it.
struct Sandbox {
  stdfs::path root, outside, config, app_dir, autostart_dir;
};

Sandbox g_box;
std::unique_ptr<Shell> g_shell;
testing::FakeWindow* g_main = nullptr;
testing::FakeWindow* g_other = nullptr;

void remove_sandbox() {
  std::error_code ec;
  if (!g_box.root.empty()) stdfs::remove_all(g_box.root, ec);
}

[[noreturn]] void die(const std::string& what) {
  std::fprintf(stderr, "channel_fuzz: %s\n", what.c_str());
  std::fflush(stderr);
  remove_sandbox();
  std::abort();
}

class ScratchDesktop final : public DesktopServices {
 public:
  // Never hands anything to the desktop.
  Status open_uri(const std::string&) const override { return {}; }
};

class ScratchBackend final : public Backend {
 protected:
  Result<int> run_impl(Shell&) override { return 0; }
  std::optional<stdfs::path> executable_path_impl() const override { return stdfs::path("/usr/bin/veltrane"); }
  stdfs::path user_config_dir_impl() const override { return g_box.config; }
  // The GTK backend's origin, which the local page's address below carries.
  std::string app_origin_impl() const override { return "veltrane://localhost"; }
  std::string bridge_script_impl() const override { return {}; }
};

void write_file(const stdfs::path& p, std::string_view text) {
  FILE* f = std::fopen(p.c_str(), "wb");
  if (!f) die("cannot write " + p.string());
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
}

// The scratch directory's starting state: the widget's files, a file one level deeper,
// symlinks that lead out of it, a hard link to a file outside it, and a FIFO.
void make_scratch() {
  std::error_code ec;
  stdfs::remove_all(g_box.config, ec);
  stdfs::create_directories(g_box.app_dir / "sub");
  write_file(g_box.app_dir / "config.json", R"({"ui":{"fontSize":"28"}})");
  write_file(g_box.app_dir / "backup.schedule.json", "[[]]");
  write_file(g_box.app_dir / "sub" / "deep.json", "{}");
  stdfs::create_symlink("../../outside/target.txt", g_box.app_dir / "link.json");
  stdfs::create_directory_symlink("../../outside", g_box.app_dir / "outside");
  stdfs::create_hard_link(g_box.outside / "linked.txt", g_box.app_dir / "linked.json");
  if (::mkfifo((g_box.app_dir / "fifo").c_str(), 0600) != 0) die("cannot make the FIFO");
}

// What may change an entry: nobody, the fs plugin or the autostart plugin.
enum class Owner { none, fs, autostart };

Owner owner_of(const stdfs::path& p) {
  if (p == g_box.app_dir || p.parent_path() == g_box.app_dir) return Owner::fs;
  if (p == g_box.autostart_dir || p == g_box.autostart_dir / "veltrane.desktop") return Owner::autostart;
  return Owner::none;
}

struct Entry {
  std::uintmax_t size;
  ino_t ino;
  mode_t mode;
  std::int64_t mtime_ns;
  std::string link;
  bool operator==(const Entry&) const = default;
};

using Snapshot = std::map<stdfs::path, Entry>;

Snapshot snapshot() {
  Snapshot out;
  std::error_code ec;
  for (stdfs::recursive_directory_iterator it(g_box.root, ec), end; !ec && it != end; it.increment(ec)) {
    struct stat st {};
    if (::lstat(it->path().c_str(), &st) != 0) continue;
    Entry e{0, st.st_ino, st.st_mode, 0, {}};
    // A directory's own size and time change with its entries, which are compared themselves.
    if (!S_ISDIR(st.st_mode)) {
      e.size = static_cast<std::uintmax_t>(st.st_size);
      e.mtime_ns = std::int64_t(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    }
    if (S_ISLNK(st.st_mode)) e.link = stdfs::read_symlink(it->path(), ec).string();
    out.emplace(it->path(), std::move(e));
  }
  if (ec) die("cannot list the sandbox: " + ec.message());
  return out;
}

Snapshot g_start;

// The page address is local when it is on veltrane://localhost exactly.
bool local_page(std::string_view url) {
  constexpr std::string_view kOrigin = "veltrane://localhost";
  if (url.substr(0, kOrigin.size()) != kOrigin) return false;
  return url.size() == kOrigin.size() || std::string_view("/?#").find(url[kOrigin.size()]) != std::string_view::npos;
}

std::string plugin_of(std::string_view message) {
  auto parsed = nlohmann::json::parse(message, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("cmd") || !parsed["cmd"].is_string()) return {};
  const std::string cmd = parsed["cmd"];
  const auto parts = split_command_key(cmd);
  return parts ? std::string(parts->plugin) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // tmpfs when there is one: the fs plugin flushes every write to disk.
  stdfs::path base = stdfs::is_directory("/dev/shm") ? stdfs::path("/dev/shm") : stdfs::temp_directory_path();
  std::string tmpl = (base / "veltrane-fuzz-XXXXXX").string();
  if (!::mkdtemp(tmpl.data())) die("cannot make the sandbox");
  g_box.root = tmpl;
  g_box.outside = g_box.root / "outside";
  g_box.config = g_box.root / "config";
  g_box.app_dir = g_box.config / "com.veltrane.app";
  g_box.autostart_dir = g_box.config / "autostart";
  stdfs::create_directories(g_box.outside / "dir");
  write_file(g_box.outside / "target.txt", "outside");
  write_file(g_box.outside / "linked.txt", "outside, linked from the configuration directory");
  write_file(g_box.outside / "dir" / "config.json", "{}");
  std::atexit(remove_sandbox);
  make_scratch();

  auto desktop = std::make_shared<const ScratchDesktop>();
  Builder builder;
  builder.plugin(make_autostart_plugin()).plugin(make_fs_plugin()).plugin(make_opener_plugin(true, desktop));
  auto built = builder.build(build_app_context(), std::make_unique<ScratchBackend>());
  if (!built) die("cannot build the shell: " + built.error());
  g_shell = std::move(built).value();
  // Two windows, so that a call from or about another window has one to reach.
  static testing::FakeWindow main_window("main", 1.25), other_window("other");
  g_main = &main_window;
  g_other = &other_window;
  g_shell->channel().attach_window(main_window);
  g_shell->channel().attach_window(other_window);
  g_start = snapshot();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::string_view window = "main", url = "veltrane://localhost/index.html", message = input;
  if (auto nl = input.find('\n'); nl != std::string_view::npos) {
    const std::string_view line = input.substr(0, nl);
    const auto space = line.find(' ');
    window = line.substr(0, space);
    url = space == std::string_view::npos ? std::string_view() : line.substr(space + 1);
    message = input.substr(nl + 1);
  }
  const bool widget_page = window == "main" && local_page(url);

  const std::string reply = g_shell->handle_message(message, Caller{window, window, url});

  auto verdict = nlohmann::json::parse(reply, nullptr, false);
  if (!verdict.is_object() || !verdict.contains("ok") || !verdict["ok"].is_boolean())
    die("the reply is not a JSON object with a boolean \"ok\": " + reply);
  if (verdict["ok"] == true && !widget_page)
    die("a call from window \"" + std::string(window) + "\" at \"" + std::string(url) + "\" was admitted: " + reply);

  const Snapshot now = snapshot();
  if (now != g_start) {
    const std::string plugin = plugin_of(message);
    auto check = [&](const stdfs::path& p) {
      const Owner owner = owner_of(p);
      const bool may = widget_page &&
                       ((owner == Owner::fs && plugin == "fs") || (owner == Owner::autostart && plugin == "autostart"));
      if (!may) die(p.string() + " changed (reply " + reply + ")");
    };
    for (const auto& [p, e] : now)
      if (auto it = g_start.find(p); it == g_start.end() || !(it->second == e)) check(p);
    for (const auto& [p, e] : g_start)
      if (!now.count(p)) check(p);
    make_scratch();
    g_start = snapshot();
  }
  // Every input starts from the same windows, whose records would otherwise grow.
  for (auto* w : {g_main, g_other}) {
    w->size = {260, 800};
    w->position = {10, 20};
    w->maximized = false;
    w->sizes_set.clear();
    w->positions_set.clear();
  }
  return 0;
}
