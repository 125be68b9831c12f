#include <gtest/gtest.h>

#include <functional>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include "autostart.hpp"
#include "registry_cases.hpp"
#include "test_support.hpp"

namespace veltrane::shell::testing {
namespace {

namespace stdfs = std::filesystem;

// --- The desktop entry ------------------------------------------------------------------

// Reads Exec back the way a desktop does: string unescaping, then "%%", then the quoting.
std::string exec_argument_as_read(const std::string& entry_text) {
  GKeyFile* file = g_key_file_new();
  EXPECT_TRUE(g_key_file_load_from_data(file, entry_text.c_str(), entry_text.size(), G_KEY_FILE_NONE, nullptr));
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  std::string value = exec ? exec : "";
  g_free(exec);
  g_key_file_free(file);
  std::string no_field_codes;
  for (std::size_t i = 0; i < value.size(); ++i) {
    no_field_codes += value[i];
    if (value[i] == '%' && i + 1 < value.size() && value[i + 1] == '%') ++i;
  }
  gchar** argv = nullptr;
  gint argc = 0;
  std::string arg;
  if (g_shell_parse_argv(no_field_codes.c_str(), &argc, &argv, nullptr) && argc == 1) arg = argv[0];
  g_strfreev(argv);
  return arg;
}

TEST(DesktopEntry, ExecQuotesThePathSoADesktopReadsItBack) {
  struct Case {
    std::string path;
    std::string exec;
  };
  const Case cases[] = {
      {"/usr/bin/veltrane", R"("/usr/bin/veltrane")"},
      {"/opt/my apps/veltrane", R"("/opt/my apps/veltrane")"},
      {"/opt/a\"b/veltrane", R"("/opt/a\\"b/veltrane")"},
      {"/opt/$HOME/`x`/veltrane", R"("/opt/\\$HOME/\\`x\\`/veltrane")"},
      {"/opt/back\\slash/veltrane", R"("/opt/back\\\\slash/veltrane")"},
      {"/opt/100%/veltrane", R"("/opt/100%%/veltrane")"},
      {"/opt/new\nline/veltrane", R"("/opt/new\nline/veltrane")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(desktop_exec_argument(c.path), c.exec);
    std::string text = desktop_entry_text("veltrane", c.path);
    EXPECT_EQ(exec_argument_as_read(text), c.path);
  }
  EXPECT_EQ(desktop_entry_text("veltrane", "/usr/bin/veltrane"),
            "[Desktop Entry]\nType=Application\nName=veltrane\nExec=\"/usr/bin/veltrane\"\n");
}

// On only where a session would start it at login, read as GLib's desktop-entry loader
// reads it (which sessions use): a [Desktop Entry] group of type Application whose command
// and TryExec program are there, not Hidden (which autostart ignores) and not switched off
// by GNOME's own key, booleans as GLib spells them, and nothing from a file GLib cannot
// parse.
TEST(DesktopEntry, OnOnlyWhereASessionWouldRunIt) {
  const std::string runs = "[Desktop Entry]\nType=Application\nExec=/bin/sh\n";
  struct Case {
    std::string text;
    bool enabled;
  };
  const Case cases[] = {
      {runs, true},
      {desktop_entry_text("veltrane", "/bin/sh"), true},
      {"# a comment\n\n" + runs, true},
      {"[Desktop Entry]\r\nType = Application\r\nExec= /bin/sh\r\n", true},
      {"[Desktop Entry]\nType=Application\nExec=sh -c true\n", true},  // found on PATH
      {runs + "Hidden=true\n", false},
      {runs + "Hidden = true\r\n", false},
      {runs + "Hidden=1\n", false},
      {runs + "Hidden=false\n", true},
      {runs + "Hidden=True\n", true},  // no boolean to GLib: not hidden
      {runs + "X-GNOME-Autostart-enabled=false\n", false},
      {runs + "X-GNOME-Autostart-enabled=0\n", false},
      {runs + "X-GNOME-Autostart-enabled=no\n", false},  // no boolean: GLib reads false
      {runs + "X-GNOME-Autostart-enabled=False\n", false},
      {runs + "X-GNOME-Autostart-enabled=true\n", true},
      {runs + "X-GNOME-Autostart-enabled=1\n", true},
      {runs + "Hidden=true\nHidden=false\n", true},  // the last one counts
      {"[Desktop Entry]\nType=Link\nExec=/bin/sh\nType=Application\n", true},
      {"[Desktop Entry]\nType=Application\nExec=/bin/sh\nType=Link\n", false},
      {runs + "[Desktop Action off]\nHidden=true\n", true},
      {"# Hidden=true\n" + runs + "#Hidden=true\n", true},
      {runs + "TryExec=/bin/sh\n", true},
      // Nothing a session would run.
      {"", false},
      {"\n# only comments\n", false},
      {"Type=Application\nExec=/bin/sh\n", false},                      // no group
      {"[Desktop Action x]\nType=Application\nExec=/bin/sh\n", false},  // another group only
      {"[desktop entry]\nType=Application\nExec=/bin/sh\n", false},     // names are case-sensitive
      {"[Desktop Entry]\nExec=/bin/sh\n", false},                       // no type
      {"[Desktop Entry]\nType=Link\nExec=/bin/sh\n", false},
      {"[Desktop Entry]\nType=application\nExec=/bin/sh\n", false},
      {"[Desktop Entry]\nType=Application\n", false},  // no command
      {"[Desktop Entry]\nType=Application\nExec=\n", false},
      {"[Desktop Entry]\nType=Application\n[Desktop Action x]\nExec=/bin/sh\n", false},
      // Not parsable: a line that is neither a group, a key nor a comment.
      {runs + "this line is not an entry\n", false},
      {runs + "[Desktop Action x\n", false},
      // The program is gone (start at login was switched on, then the executable moved).
      {"[Desktop Entry]\nType=Application\nExec=\"/nonexistent/veltrane\"\n", false},
      {"[Desktop Entry]\nType=Application\nExec=veltrane-nonexistent-program\n", false},
      {runs + "TryExec=/nonexistent/veltrane\n", false},
      {"[Desktop Entry]\nType=Application\nExec=\"/bin/sh\n", false},  // no command GLib can split
  };
  for (const auto& c : cases) EXPECT_EQ(desktop_entry_enabled(c.text), c.enabled) << c.text;
}

// --- The plugin over XDG autostart -----------------------------------------------------

// An executable file at `path`: a session starts an entry only while its program is there.
stdfs::path make_program(const stdfs::path& path) {
  stdfs::create_directories(path.parent_path());
  write_text(path, "#!/bin/sh\n");
  stdfs::permissions(path, stdfs::perms::owner_all);
  return path;
}

class AutostartPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_program(exe());
    ASSERT_TRUE(plugin->setup(PluginEnv{"com.veltrane.app", "veltrane", exe(), {}, config_dir()}).ok());
  }
  Reply run(std::string_view command) { return call(*plugin, command, nlohmann::json::object(), nullptr); }
  stdfs::path config_dir() const { return scratch.path() / "config"; }
  stdfs::path entry() const { return config_dir() / "autostart" / "veltrane.desktop"; }
  stdfs::path exe() const { return scratch.path() / "my apps" / "veltrane"; }
  std::string own_entry() const { return desktop_entry_text("veltrane", exe().string()); }

  ScratchDir scratch;
  std::unique_ptr<Plugin> plugin = make_autostart_plugin();
};

TEST_F(AutostartPluginTest, EnableWritesTheEntryAndDisableRemovesIt) {
  EXPECT_EQ(plugin->name(), "autostart");
  EXPECT_EQ(run("is_enabled").value, false);

  Reply enabled = run("enable");  // the autostart directory does not exist yet
  ASSERT_TRUE(enabled.ok) << enabled.error;
  EXPECT_TRUE(enabled.value.is_null());
  EXPECT_EQ(text_of(entry()), own_entry());
  EXPECT_EQ(run("is_enabled").value, true);

  ASSERT_TRUE(run("disable").ok);
  EXPECT_FALSE(stdfs::exists(entry()));
  EXPECT_EQ(run("is_enabled").value, false);

  Reply again = run("disable");
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error, "start at login is not enabled: " + entry().string() + " does not exist");
}

TEST_F(AutostartPluginTest, AnEntrySwitchedOffByTheDesktopIsNotEnabledUntilEnabledAgain) {
  ASSERT_TRUE(run("enable").ok);
  write_text(entry(), text_of(entry()) + "Hidden=true\n");
  EXPECT_EQ(run("is_enabled").value, false);
  ASSERT_TRUE(run("enable").ok);
  EXPECT_EQ(run("is_enabled").value, true);
}

TEST_F(AutostartPluginTest, AnUnreadableEntryFailsTheQuery) {
  stdfs::create_directories(entry());
  Reply r = run("is_enabled");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find(entry().string()), std::string::npos) << r.error;
  EXPECT_FALSE(run("enable").ok);
}

// The configuration dialog asks at every start: a FIFO under the entry's name must not
// hold the event loop, and an empty entry counts by the same rules as any other content.
TEST_F(AutostartPluginTest, SpecialOrEmptyEntriesAnswerWithoutWaiting) {
  stdfs::create_directories(entry().parent_path());
  ASSERT_EQ(::mkfifo(entry().c_str(), 0600), 0);
  Reply fifo = run("is_enabled");
  EXPECT_FALSE(fifo.ok);
  EXPECT_EQ(fifo.error, "cannot read " + entry().string() + ": it is not a regular file");
  stdfs::remove(entry());

  write_text(entry(), "");
  Reply empty = run("is_enabled");
  ASSERT_TRUE(empty.ok) << empty.error;
  EXPECT_EQ(empty.value, false);  // a session runs nothing from it
}

// An entry may be a link to one elsewhere, or one of the file's names: it is read through,
// and enable gives the entry's own name a regular file of its own, leaving what the link
// led to as it was.
TEST_F(AutostartPluginTest, ALinkedEntryIsReadThroughAndEnableReplacesTheLink) {
  const stdfs::path elsewhere = scratch.path() / "elsewhere.desktop";
  const std::string hidden = own_entry() + "Hidden=true\n";
  stdfs::create_directories(entry().parent_path());
  for (bool symbolic : {true, false}) {
    SCOPED_TRACE(symbolic ? "symbolic link" : "hard link");
    write_text(elsewhere, own_entry());
    stdfs::remove(entry());
    symbolic ? stdfs::create_symlink(elsewhere, entry()) : stdfs::create_hard_link(elsewhere, entry());
    EXPECT_EQ(run("is_enabled").value, true);
    write_text(elsewhere, hidden);
    EXPECT_EQ(run("is_enabled").value, false);

    Reply enabled = run("enable");
    ASSERT_TRUE(enabled.ok) << enabled.error;
    EXPECT_FALSE(stdfs::is_symlink(entry()));
    EXPECT_EQ(text_of(entry()), own_entry());
    EXPECT_EQ(text_of(elsewhere), hidden);
    EXPECT_EQ(run("is_enabled").value, true);
  }
  // A link that leads nowhere is replaced as well.
  stdfs::remove(entry());
  stdfs::create_symlink(scratch.path() / "gone.desktop", entry());
  EXPECT_EQ(run("is_enabled").value, false);
  ASSERT_TRUE(run("enable").ok);
  EXPECT_FALSE(stdfs::is_symlink(entry()));
  EXPECT_FALSE(stdfs::exists(scratch.path() / "gone.desktop"));
  EXPECT_EQ(run("is_enabled").value, true);
}

// Start at login was switched on, then the executable moved (or a TryExec program went):
// a session starts nothing, so it reads off, and switching it on writes the current path.
// The user's other entries stay as they were.
TEST_F(AutostartPluginTest, AnEntryWhoseProgramIsGoneIsOffUntilEnabledWithTheCurrentPath) {
  const std::string other = "[Desktop Entry]\nType=Application\nExec=/nonexistent/other\n";
  const std::string gone[] = {
      desktop_entry_text("veltrane", (scratch.path() / "old place" / "veltrane").string()),
      own_entry() + "TryExec=" + (scratch.path() / "gone").string() + "\n",
  };
  stdfs::create_directories(entry().parent_path());
  write_text(entry().parent_path() / "other.desktop", other);
  for (const std::string& text : gone) {
    SCOPED_TRACE(text);
    write_text(entry(), text);
    EXPECT_EQ(run("is_enabled").value, false);
    Reply enabled = run("enable");
    ASSERT_TRUE(enabled.ok) << enabled.error;
    EXPECT_EQ(text_of(entry()), own_entry());
    EXPECT_EQ(run("is_enabled").value, true);
  }
  EXPECT_EQ(text_of(entry().parent_path() / "other.desktop"), other);
}

// What stands where the autostart folder should be is named, not "File exists".
TEST_F(AutostartPluginTest, EnableSaysWhatIsInTheAutostartFoldersPlace) {
  const stdfs::path folder = entry().parent_path();
  stdfs::create_directories(config_dir());
  const stdfs::path nowhere = scratch.path() / "unmounted" / "autostart";
  const struct {
    std::function<void()> make;
    std::string error;
  } cases[] = {
      {[&] { stdfs::create_symlink(nowhere, folder); },
       folder.string() + " is a symbolic link to " + nowhere.string() + ", which does not exist"},
      {[&] { write_text(folder, ""); }, folder.string() + " is not a directory"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    stdfs::remove(folder);
    c.make();
    Reply r = run("enable");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "cannot make the directory " + folder.string() + ": " + c.error);
    EXPECT_FALSE(stdfs::exists(nowhere));
  }
}

// A crash while the entry is written leaves its temporary file in the desktop's autostart
// folder. The first use of start at login, whichever command it is, removes it as a start
// does in the configuration directory: only our own names that no running write holds.
TEST(AutostartPluginCleanUp, TheFirstUseRemovesTheTemporaryFilesThatNoWriteHolds) {
  for (const char* command : {"is_enabled", "enable", "disable"}) {
    SCOPED_TRACE(command);
    ScratchDir scratch;
    const stdfs::path dir = scratch.path() / "autostart";
    stdfs::create_directories(dir);
    const std::string stale = ".veltrane.tmp-" + std::to_string(::getpid()) + "-7";
    const std::string held = ".veltrane.tmp-1-2";  // a write of another start, or another pid namespace
    const std::vector<std::string> kept = {held, ".other.tmp-1-2", "other.desktop"};
    write_text(dir / stale, "[Desktop");
    for (const auto& name : kept) write_text(dir / name, "[Desktop Entry]\n");
    write_text(dir / "veltrane.desktop", "[Desktop Entry]\n");
    const int writer = hold_as_a_write(dir / held);
    ASSERT_GE(writer, 0);

    auto plugin = make_autostart_plugin();
    ASSERT_TRUE(plugin->setup(PluginEnv{"com.veltrane.app", "veltrane", "/usr/bin/veltrane", {}, scratch.path()}).ok());
    EXPECT_TRUE(stdfs::exists(dir / stale)) << "removed before start at login is used";
    Reply r = call(*plugin, command, nlohmann::json::object(), nullptr);
    EXPECT_TRUE(r.ok) << r.error;
    ::close(writer);
    EXPECT_FALSE(stdfs::exists(dir / stale));
    for (const auto& name : kept) EXPECT_TRUE(stdfs::exists(dir / name)) << name;
  }
}

// A huge entry (here a sparse one) is refused before it is read, not taken into memory.
TEST_F(AutostartPluginTest, AnEntryAboveTheReadLimitFailsTheQueryUnread) {
  stdfs::create_directories(entry().parent_path());
  write_text(entry(), "");
  stdfs::resize_file(entry(), std::uintmax_t(2) << 30);
  Reply r = run("is_enabled");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("cannot read " + entry().string() + ": it is too large to read: 2147483648 bytes", 0), 0u)
      << r.error;
}

// A desktop entry must be UTF-8: a path in another encoding would give an entry that
// desktops reject, though it would count as enabled.
TEST(AutostartPluginSetup, AnExecutablePathThatIsNotUtf8IsRefusedAndNothingIsWritten) {
  ScratchDir scratch;
  for (const char* path :
       {"/opt/caf\xE9/veltrane", "/opt/\xC0\xAF/veltrane", "/opt/\xED\xA0\x80/veltrane", "/opt/x\xE4\xB8/veltrane"}) {
    const stdfs::path config = scratch.path() / "config";
    auto plugin = make_autostart_plugin();
    ASSERT_TRUE(plugin->setup(PluginEnv{"com.veltrane.app", "veltrane", path, {}, config}).ok());
    Reply r = call(*plugin, "enable", nlohmann::json::object(), nullptr);
    EXPECT_FALSE(r.ok) << path;
    EXPECT_EQ(r.error, "cannot enable start at login: the executable's path " + std::string(path) +
                           " is not UTF-8 text, which a desktop entry must be");
    EXPECT_FALSE(stdfs::exists(config)) << path;
    EXPECT_EQ(call(*plugin, "is_enabled", nlohmann::json::object(), nullptr).value, false);
  }
  auto plugin = make_autostart_plugin();
  // Chinese and an emoji
  const stdfs::path utf8_path = make_program(scratch.path() / "\xE8\xAF\xBE\xE8\xA1\xA8 \xF0\x9F\x93\x85" / "veltrane");
  ASSERT_TRUE(plugin->setup(PluginEnv{"com.veltrane.app", "veltrane", utf8_path, {}, scratch.path() / "config"}).ok());
  Reply utf8 = call(*plugin, "enable", nlohmann::json::object(), nullptr);
  ASSERT_TRUE(utf8.ok) << utf8.error;
  EXPECT_EQ(call(*plugin, "is_enabled", nlohmann::json::object(), nullptr).value, true);
}

TEST(AutostartPluginSetup, NeedsAFullExecutablePathAndAPlainName) {
  const stdfs::path config = "/home/u/.config";
  const struct {
    PluginEnv env;
    const char* error;
  } cases[] = {
      {{"id", "veltrane", "veltrane", {}, config}, "the start-at-login entry needs the executable's full path"},
      {{"id", "veltrane", {}, {}, config}, "the start-at-login entry needs the executable's full path"},
      {{"id", "", "/usr/bin/veltrane", {}, config}, "the package name \"\" cannot name a start-at-login entry"},
      {{"id", "../x", "/usr/bin/veltrane", {}, config}, "the package name \"../x\" cannot name a start-at-login entry"},
      // Never an entry relative to the working directory.
      {{"id", "veltrane", "/usr/bin/veltrane", {}, {}}, "the configuration directory cannot be determined"},
  };
  for (const auto& c : cases) {
    Status set = make_autostart_plugin()->setup(c.env);
    ASSERT_FALSE(set.ok()) << c.error;
    EXPECT_EQ(set.error(), c.error);
  }
}

// --- The registry algorithm ---------------------------------------------------------------

class MemoryRegistry final : public Registry {
 public:
  using Values = std::map<std::string, std::vector<std::uint8_t>, std::less<>>;
  std::map<std::string, Values, std::less<>> keys;
  std::set<std::string, std::less<>> unopenable;
  bool approval_writes_fail = false;

  Result<std::unique_ptr<RegistryKey>> open(std::string_view subkey, Access) override {
    auto it = keys.find(subkey);
    if (it == keys.end() || unopenable.count(subkey)) return fail("The system cannot find the file specified.");
    return std::make_unique<Key>(*this, std::string(subkey));
  }

 private:
  class Key final : public RegistryKey {
   public:
    Key(MemoryRegistry& r, std::string name) : r_(r), name_(std::move(name)) {}
    Status set_string(std::string_view name, std::string_view text) override {
      r_.keys[name_][std::string(name)] = reg_sz(text);  // as the system stores REG_SZ
      return {};
    }
    Status set_binary(std::string_view name, const std::vector<std::uint8_t>& data) override {
      if (r_.approval_writes_fail) return fail("Access is denied.");
      r_.keys[name_][std::string(name)] = data;
      return {};
    }
    std::optional<std::vector<std::uint8_t>> read(std::string_view name) const override {
      auto& values = r_.keys[name_];
      auto it = values.find(name);
      if (it == values.end()) return std::nullopt;
      return it->second;
    }
    Status remove(std::string_view name) override {
      if (!r_.keys[name_].erase(std::string(name))) return fail("The system cannot find the file specified.");
      return {};
    }

   private:
    MemoryRegistry& r_;
    std::string name_;
  };
};

const std::string kRun(kRunKey);
const std::string kApproval(kApprovedKey);
constexpr const char* kExe = "C:\\Program Files\\veltrane\\veltrane.exe";

class MemoryRegistryUnderTest final : public RegistryUnderTest {
 public:
  std::shared_ptr<Registry> registry() override { return registry_; }
  void make_key(std::string_view key) override { registry_->keys[std::string(key)]; }
  void put_binary(std::string_view key, const Bytes& data) override {
    registry_->keys[std::string(key)]["veltrane"] = data;
  }
  std::optional<Bytes> get(std::string_view key) override {
    auto k = registry_->keys.find(key);
    if (k == registry_->keys.end()) return std::nullopt;
    auto v = k->second.find("veltrane");
    return v == k->second.end() ? std::nullopt : std::optional(v->second);
  }

 private:
  std::shared_ptr<MemoryRegistry> registry_ = std::make_shared<MemoryRegistry>();
};

TEST(RegistryStartAtLogin, TheCasesOfTheRunAndApprovalValues) {
  run_registry_cases([] { return std::make_unique<MemoryRegistryUnderTest>(); });
}

class RegistryStartAtLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    registry->keys[kRun];
    registry->keys[kApproval];
  }
  std::optional<Bytes> approval() {
    auto& v = registry->keys[kApproval];
    auto it = v.find("veltrane");
    return it == v.end() ? std::nullopt : std::optional(it->second);
  }
  bool is_enabled() {
    auto answer = store->is_enabled();
    EXPECT_TRUE(answer.ok());
    return answer.ok() && *answer;
  }

  std::shared_ptr<MemoryRegistry> registry = std::make_shared<MemoryRegistry>();
  std::unique_ptr<StartAtLogin> store = make_registry_start_at_login(registry, "veltrane", kExe);
};

TEST_F(RegistryStartAtLoginTest, FailuresOfTheKeysReachTheCaller) {
  registry->approval_writes_fail = true;
  auto enabled = store->enable();
  ASSERT_FALSE(enabled);
  EXPECT_EQ(enabled.error(), "cannot write the approval value: Access is denied.");
  EXPECT_TRUE(registry->keys[kRun].count("veltrane"));  // the Run value stays

  registry->unopenable.insert(kRun);
  EXPECT_FALSE(store->is_enabled());
  EXPECT_FALSE(store->enable());
  EXPECT_FALSE(store->disable());
}

TEST_F(RegistryStartAtLoginTest, UnopenableApprovalKeyCountsAsApproved) {
  registry->keys[kRun]["veltrane"] = {'x'};
  registry->keys[kApproval]["veltrane"] = {0x03, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9};
  registry->unopenable.insert(kApproval);
  EXPECT_TRUE(is_enabled());
}

}  // namespace
}  // namespace veltrane::shell::testing
