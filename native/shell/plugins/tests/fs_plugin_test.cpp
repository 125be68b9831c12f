#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>

#include "file_io.hpp"
#include "test_support.hpp"

namespace veltrane::shell::testing {
namespace {

namespace stdfs = std::filesystem;

class FsPluginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path() / "config" / "com.veltrane.app";
    stdfs::create_directories(dir);
    ASSERT_TRUE(plugin->setup(PluginEnv{"com.veltrane.app", "veltrane", "/usr/bin/veltrane", dir}).ok());
  }

  Reply run(std::string_view command, const nlohmann::json& args, const std::vector<std::uint8_t>* body = nullptr) {
    return call(*plugin, command, args, &scope, body);
  }
  Reply write(const std::string& path, std::string_view text) {
    auto b = bytes(text);
    return run("write_text_file", in_config(path), &b);
  }

  ScratchDir scratch;
  stdfs::path dir;
  ScopeGrant scope = fs_global_scope();
  std::unique_ptr<Plugin> plugin = make_fs_plugin();
};

// Every command refuses these before touching the disk, naming the path as given.
TEST_F(FsPluginTest, RefusesPathsOutsideTheScopeForEveryCommand) {
  stdfs::create_directories(dir / "sub");
  write_text(dir / "config.json", "{}");
  const std::vector<nlohmann::json> refused = {
      in_config("../x"),
      in_config("../com.veltrane.app/config.json"),
      in_config((scratch.path() / "x").string()),
      in_config("/etc/passwd"),
      in_config("sub/x"),
      in_config("sub/../config.json"),  // would normalise into an allowed path
      in_config("./config.json"),
      in_config(".."),
      in_config("config.json/"),
      {{"path", "config.json"}},                                         // no base directory
      {{"path", "config.json"}, {"options", {{"baseDir", "AppData"}}}},  // another one
      {{"path", "config.json"}, {"options", {{"baseDir", 13}}}},
#ifdef _WIN32
      // Devices with or without an extension, streams, names Windows would trim or
      // expand, drive-relative and device paths.
      in_config("NUL"),
      in_config("con"),
      in_config("COM1.json"),
      in_config("lpt9.txt"),
      in_config("AUX .json"),
      in_config("CONOUT$"),
      in_config("COM\xC2\xB9"),
      in_config("config.json:x"),
      in_config("config.json::$DATA"),
      in_config("config.json."),
      in_config("config.json "),
      in_config("config.json. "),
      in_config("C:config.json"),
      in_config("\\\\?\\C:\\x"),
      in_config("sub\\x"),
      in_config("conf?g.json"),
      in_config("config*"),
      in_config("a<b"),
#endif
  };
  for (const char* command : {"exists", "read_text_file", "write_text_file", "create", "mkdir", "remove"}) {
    for (const auto& args : refused) {
      auto body = bytes("pwned");
      Reply r = run(command, args, &body);
      SCOPED_TRACE(std::string(command) + " " + args.dump());
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error.rfind("refused path \"" + args["path"].get<std::string>() + "\": ", 0), 0u) << r.error;
    }
  }
  EXPECT_FALSE(stdfs::exists(scratch.path() / "config" / "x"));
  EXPECT_FALSE(stdfs::exists(scratch.path() / "x"));
  EXPECT_FALSE(stdfs::exists(dir / "sub" / "x"));
  EXPECT_EQ(text_of(dir / "config.json"), "{}");
}

TEST_F(FsPluginTest, DeniedEntriesWinAndNoScopeAdmitsNothing) {
  write_text(dir / "config.json", "{}");
  scope.deny.push_back({{"path", "$APPCONFIG/config.json"}});
  EXPECT_FALSE(run("exists", in_config("config.json")).ok);
  EXPECT_TRUE(run("exists", in_config("backup.schedule.json")).ok);

  Reply r = call(*plugin, "exists", in_config("backup.schedule.json"), nullptr);
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("outside the allowed file scope"), std::string::npos) << r.error;
}

TEST_F(FsPluginTest, ExistsIsTrueForFilesAndDirectories) {
  write_text(dir / "config.json", "{}");
  stdfs::create_directory(dir / "backup.schedule.json");
  EXPECT_EQ(run("exists", in_config("config.json")).value, true);
  EXPECT_EQ(run("exists", in_config("backup.schedule.json")).value, true);
  EXPECT_EQ(run("exists", in_config("backup.timetable.json")).value, false);
  EXPECT_EQ(run("exists", in_config("")).value, true);
  stdfs::remove_all(dir);
  EXPECT_EQ(run("exists", in_config("")).value, false);
  EXPECT_EQ(run("exists", in_config("config.json")).value, false);
}

TEST_F(FsPluginTest, ReadReturnsTheRawBytes) {
  const std::string raw = "\xEF\xBB\xBF{\"a\":\"\xE4\xB8\xAD\xFF\"}";  // BOM, Chinese, an invalid byte
  write_text(dir / "config.json", raw);
  for (const char* command : {"read_text_file", "read_file"}) {
    Reply r = run(command, in_config("config.json"));
    ASSERT_TRUE(r.ok) << r.error;
    ASSERT_TRUE(r.body);
    EXPECT_EQ(std::string(r.body->begin(), r.body->end()), raw);
  }
}

TEST_F(FsPluginTest, ReadFailsOnMissingFilesAndDirectoriesNamingThePath) {
  stdfs::create_directory(dir / "config.json");
  Reply dir_entry = run("read_text_file", in_config("config.json"));
  EXPECT_FALSE(dir_entry.ok);
  EXPECT_EQ(dir_entry.error, "cannot read \"config.json\": it is a directory");
  Reply missing = run("read_text_file", in_config("backup.timetable.json"));
  EXPECT_FALSE(missing.ok);
  EXPECT_NE(missing.error.find("\"backup.timetable.json\""), std::string::npos) << missing.error;
  EXPECT_FALSE(run("read_text_file", in_config("")).ok);
}

TEST_F(FsPluginTest, WriteReplacesTheWholeFileAndLeavesNoTemporaryFile) {
  ASSERT_TRUE(write("config.json", "{\"long\":\"a longer first text\"}").ok);
#ifndef _WIN32
  ::chmod((dir / "config.json").c_str(), 0600);
#endif
  Reply r = write("config.json", "{}");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_TRUE(r.value.is_null());
  EXPECT_EQ(text_of(dir / "config.json"), "{}");
#ifndef _WIN32
  EXPECT_EQ(stdfs::status(dir / "config.json").permissions() & stdfs::perms::all,
            stdfs::perms::owner_read | stdfs::perms::owner_write);
#endif
  ASSERT_TRUE(write("config.json", "").ok);
  EXPECT_EQ(stdfs::file_size(dir / "config.json"), 0u);
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator()), 1);
}

TEST_F(FsPluginTest, WriteHonoursAppendAndCreateOptions) {
  auto b = bytes("+more");
  write_text(dir / "log.txt", "start");
  nlohmann::json append = in_config("log.txt");
  append["options"]["append"] = true;
  ASSERT_TRUE(run("write_text_file", append, &b).ok);
  EXPECT_EQ(text_of(dir / "log.txt"), "start+more");

  nlohmann::json no_create = in_config("new.txt");
  no_create["options"]["create"] = false;
  Reply r = run("write_text_file", no_create, &b);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "cannot write \"new.txt\": it does not exist");
  EXPECT_FALSE(stdfs::exists(dir / "new.txt"));
}

TEST_F(FsPluginTest, WriteFailsOnADirectoryAndWhenTheDirectoryIsMissing) {
  stdfs::create_directory(dir / "config.json");
  Reply on_dir = write("config.json", "{}");
  EXPECT_FALSE(on_dir.ok);
  EXPECT_EQ(on_dir.error.rfind("cannot write \"config.json\": ", 0), 0u) << on_dir.error;
  EXPECT_TRUE(stdfs::is_directory(dir / "config.json"));
  EXPECT_EQ(std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator()), 1);

  stdfs::remove_all(dir);
  EXPECT_FALSE(write("config.json", "{}").ok);
  EXPECT_FALSE(stdfs::exists(dir));
}

TEST_F(FsPluginTest, CreateMakesOrEmptiesAFileAndNeedsTheDirectory) {
  ASSERT_TRUE(run("create", in_config("backup.schedule.json")).ok);
  EXPECT_EQ(stdfs::file_size(dir / "backup.schedule.json"), 0u);
  write_text(dir / "backup.schedule.json", "[1,2]");
  ASSERT_TRUE(run("create", in_config("backup.schedule.json")).ok);
  EXPECT_EQ(stdfs::file_size(dir / "backup.schedule.json"), 0u);

  stdfs::remove_all(dir);
  Reply r = run("create", in_config("config.json"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("cannot create \"config.json\": ", 0), 0u) << r.error;
  EXPECT_FALSE(stdfs::exists(dir));
}

TEST_F(FsPluginTest, MkdirMakesOneLevelAndFailsWhenItExists) {
  stdfs::remove_all(dir);
  ASSERT_TRUE(run("mkdir", in_config("")).ok);
  EXPECT_TRUE(stdfs::is_directory(dir));
  Reply again = run("mkdir", in_config(""));
  EXPECT_FALSE(again.ok);
  EXPECT_EQ(again.error, "cannot make the directory the configuration directory: it already exists");
  ASSERT_TRUE(run("mkdir", in_config("cache")).ok);
  EXPECT_TRUE(stdfs::is_directory(dir / "cache"));

  // A fresh account may have no config home yet: the first save must still get through.
  stdfs::remove_all(scratch.path() / "config");
  ASSERT_TRUE(run("mkdir", in_config("")).ok);
  EXPECT_TRUE(stdfs::is_directory(dir));
#ifndef _WIN32
  EXPECT_EQ(stdfs::status(scratch.path() / "config").permissions() & stdfs::perms::all, stdfs::perms::owner_all);
#endif
}

TEST_F(FsPluginTest, RemoveTakesAFileAndRefusesRecursion) {
  write_text(dir / "old.json", "{}");
  ASSERT_TRUE(run("remove", in_config("old.json")).ok);
  EXPECT_FALSE(stdfs::exists(dir / "old.json"));
  EXPECT_FALSE(run("remove", in_config("old.json")).ok);
  nlohmann::json recursive = in_config("");
  recursive["options"]["recursive"] = true;
  EXPECT_FALSE(run("remove", recursive).ok);
  EXPECT_TRUE(stdfs::exists(dir));
}

// A hard-linked copy of the folder (`cp -al`, an ordinary backup) gives every file a second
// name. The page starts and saves with exists and a read, and saves by a replacing write,
// which gives the name a file of its own: all of these work, and the copy keeps what it
// held. Only a change in place, which would reach the copy too, is refused.
TEST_F(FsPluginTest, AHardLinkedCopyOfTheFolderKeepsItsContentWhileTheSettingsAreReadAndSaved) {
  const std::string settings = R"({"api":{"classid":"3"}})";
  const std::string backup = R"({"data":[]})";
  write_text(dir / "config.json", settings);
  write_text(dir / "backup.schedule.json", backup);
  const stdfs::path copy = scratch.path() / "backup" / "com.veltrane.app";
  stdfs::create_directories(copy);
  for (const char* name : {"config.json", "backup.schedule.json"}) stdfs::create_hard_link(dir / name, copy / name);

  EXPECT_EQ(run("exists", in_config("config.json")).value, true);
  for (const char* command : {"read_text_file", "read_file"}) {
    Reply read = run(command, in_config("config.json"));
    ASSERT_TRUE(read.ok) << command << ": " << read.error;
    EXPECT_EQ(std::string(read.body->begin(), read.body->end()), settings) << command;
  }
  ASSERT_TRUE(write("config.json", "{}").ok);
  EXPECT_EQ(text_of(dir / "config.json"), "{}");
  EXPECT_EQ(stdfs::hard_link_count(dir / "config.json"), 1u);

  nlohmann::json append = in_config("backup.schedule.json");
  append["options"]["append"] = true;
  const std::string changed =
      "\"backup.schedule.json\": it has 2 hard links, and changing it in place would change the file "
      "under its other names too";
  auto more = bytes("+more");
  const struct {
    const char* command;
    nlohmann::json args;
    std::string error;
  } refused[] = {
      {"write_text_file", append, "cannot write " + changed},
      {"create", in_config("backup.schedule.json"), "cannot create " + changed},
  };
  for (const auto& c : refused) {
    Reply r = run(c.command, c.args, &more);
    EXPECT_FALSE(r.ok) << c.command;
    EXPECT_EQ(r.error, c.error);
  }
  EXPECT_EQ(text_of(dir / "backup.schedule.json"), backup);
  EXPECT_EQ(text_of(copy / "config.json"), settings);
  EXPECT_EQ(text_of(copy / "backup.schedule.json"), backup);

  // Replaced, the file has one name again, and a change in place is its own.
  ASSERT_TRUE(write("backup.schedule.json", "[]").ok);
  ASSERT_TRUE(run("write_text_file", append, &more).ok);
  EXPECT_EQ(text_of(dir / "backup.schedule.json"), "[]+more");
  ASSERT_TRUE(run("create", in_config("backup.schedule.json")).ok);
  EXPECT_EQ(text_of(dir / "backup.schedule.json"), "");
  EXPECT_EQ(text_of(copy / "backup.schedule.json"), backup);
}

#ifndef _WIN32
// A symlink in the directory may point at another file in it, never out of it.
TEST_F(FsPluginTest, SymlinksAreFollowedOnlyWithinTheScope) {
  const stdfs::path outside = scratch.path() / "outside.txt";
  write_text(outside, "secret");
  stdfs::create_symlink(outside, dir / "config.json");
  stdfs::create_symlink(scratch.path() / "made-outside.txt", dir / "dangling.json");
  stdfs::create_directories(dir / "sub");
  write_text(dir / "sub" / "deep.txt", "deep");
  stdfs::create_symlink("sub/deep.txt", dir / "deep.json");
  write_text(dir / "real.json", "real");
  stdfs::create_symlink("real.json", dir / "alias.json");

  for (const char* path : {"config.json", "dangling.json", "deep.json"}) {
    auto b = bytes("pwned");
    for (const char* command : {"exists", "read_text_file", "write_text_file", "create"}) {
      SCOPED_TRACE(std::string(command) + " " + path);
      Reply r = run(command, in_config(path), &b);
      EXPECT_FALSE(r.ok);
      EXPECT_NE(r.error.find("symbolic link"), std::string::npos) << r.error;
    }
  }
  EXPECT_EQ(text_of(outside), "secret");
  EXPECT_FALSE(stdfs::exists(scratch.path() / "made-outside.txt"));
  EXPECT_EQ(text_of(dir / "sub" / "deep.txt"), "deep");

  Reply alias = run("read_text_file", in_config("alias.json"));
  ASSERT_TRUE(alias.ok) << alias.error;
  EXPECT_EQ(std::string(alias.body->begin(), alias.body->end()), "real");
  ASSERT_TRUE(write("alias.json", "new").ok);
  EXPECT_EQ(text_of(dir / "real.json"), "new");
  EXPECT_TRUE(stdfs::is_symlink(dir / "alias.json"));

  // mkdir and remove act on the link itself, wherever it leads: a link is an entry that
  // exists, and removing it leaves its target alone.
  stdfs::create_symlink("missing.json", dir / "pending.json");
  for (const char* path : {"alias.json", "pending.json", "config.json", "dangling.json"}) {
    SCOPED_TRACE(path);
    Reply made = run("mkdir", in_config(path));
    EXPECT_FALSE(made.ok);
    EXPECT_EQ(made.error, "cannot make the directory \"" + std::string(path) + "\": it already exists");
    Reply removed = run("remove", in_config(path));
    EXPECT_TRUE(removed.ok) << removed.error;
    EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / path)));
  }
  EXPECT_EQ(text_of(dir / "real.json"), "new");
  EXPECT_EQ(text_of(outside), "secret");
  EXPECT_FALSE(stdfs::exists(stdfs::symlink_status(dir / "missing.json")));
  EXPECT_FALSE(stdfs::exists(scratch.path() / "made-outside.txt"));
}

// A FIFO under a settings name would block the shell's event loop if it were opened.
TEST_F(FsPluginTest, SpecialFilesAreRefusedWithoutWaiting) {
  ASSERT_EQ(::mkfifo((dir / "config.json").c_str(), 0600), 0);
  auto b = bytes("{}");
  nlohmann::json append = in_config("config.json");
  append["options"]["append"] = true;
  for (const auto& [command, args] :
       std::vector<std::pair<const char*, nlohmann::json>>{{"read_text_file", in_config("config.json")},
                                                           {"write_text_file", in_config("config.json")},
                                                           {"write_text_file", append},
                                                           {"create", in_config("config.json")}}) {
    Reply r = run(command, args, &b);
    EXPECT_FALSE(r.ok) << command;
    EXPECT_NE(r.error.find("\"config.json\""), std::string::npos) << r.error;
  }
  EXPECT_EQ(run("exists", in_config("config.json")).value, true);
}

// A process id that no process has now: a child that has ended and been reaped.
pid_t ended_pid() {
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

// Writes cut short by a kill leave their temporary files; the next start removes them and
// nothing else. Whether a write still runs is told by the lock it holds on its file, not by
// the pid in the name, which may be one of another pid namespace sharing the folder.
TEST_F(FsPluginTest, SetupRemovesOnlyTheTemporaryFilesThatNoWriteHolds) {
  const std::string dead = std::to_string(ended_pid());
  const std::vector<std::string> stale = {
      ".veltrane.tmp-" + dead + "-12",
      ".veltrane.tmp-" + std::to_string(::getppid()) + "-0",  // a pid that runs tells nothing either
      ".veltrane.tmp-" + std::to_string(::getpid()) + "-3",
  };
  const std::string held = ".veltrane.tmp-" + dead + "-1";  // a write of another pid namespace
  const std::vector<std::string> kept = {
      "config.json",
      held,
      ".config.json.tmp-" + dead + "-0",  // names this program does not write
      ".notes.tmp-2024-05",
      "notes.tmp-" + dead + "-0",
      ".veltrane.tmp-" + dead + "-",
      ".veltrane.tmp-abc-1",
      ".veltrane.tmp-" + dead + "-1.bak",
  };
  for (const auto& name : stale) write_text(dir / name, "partial");
  for (const auto& name : kept) write_text(dir / name, "keep");
  stdfs::create_directory(dir / (".veltrane.tmp-" + dead + "-5"));
  const int writer = hold_as_a_write(dir / held);
  ASSERT_GE(writer, 0);

  ASSERT_TRUE(make_fs_plugin()->setup(PluginEnv{"com.veltrane.app", "veltrane", "/usr/bin/veltrane", dir}).ok());
  ::close(writer);

  std::vector<std::string> want = kept;
  want.push_back(".veltrane.tmp-" + dead + "-5");
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names_in(dir), want);
}

// Another start's clean-up, at any moment of a write, leaves it its temporary file: from
// the file's creation to its rename.
TEST_F(FsPluginTest, CleanUpOfAnotherStartNeverTakesAWriteInProgress) {
  const std::string a(256 << 10, 'a'), b(256 << 10, 'b');
  pid_t writer = ::fork();
  if (writer == 0) {
    for (int i = 0; i < 150; ++i)
      if (!write("config.json", i % 2 ? a : b).ok) ::_exit(1);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(writer, &status, WNOHANG) == 0)
    EXPECT_TRUE(make_fs_plugin()->setup(PluginEnv{"com.veltrane.app", "veltrane", "/usr/bin/veltrane", dir}).ok());
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "a write failed";
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"config.json"});
}

TEST_F(FsPluginTest, KilledWritesLeaveTheOldOrTheNewFileAndNoTemporaryFileAfterTheNextStart) {
  const std::string old_text(1 << 20, 'o'), new_text(2 << 20, 'n');
  ASSERT_TRUE(write("config.json", old_text).ok);
  for (int i = 0; i < 20; ++i) {
    pid_t writer = ::fork();
    if (writer == 0) {
      for (;;) write("config.json", i % 2 ? old_text : new_text);
    }
    ::usleep(2000 + 1500 * i);
    ::kill(writer, SIGKILL);
    ::waitpid(writer, nullptr, 0);
  }
  ASSERT_TRUE(make_fs_plugin()->setup(PluginEnv{"com.veltrane.app", "veltrane", "/usr/bin/veltrane", dir}).ok());
  EXPECT_EQ(names_in(dir), std::vector<std::string>{"config.json"});
  const std::string text = text_of(dir / "config.json");
  EXPECT_TRUE(text == old_text || text == new_text) << text.size() << " bytes";
}

// A huge file (here a sparse one) is refused before anything of it is read.
TEST_F(FsPluginTest, ReadRefusesAFileAboveTheLimitUnread) {
  for (std::uintmax_t size : {file_io::kMaxReadBytes + 1, std::uintmax_t(2) << 30}) {
    write_text(dir / "config.json", "");
    stdfs::resize_file(dir / "config.json", size);
    Reply r = run("read_text_file", in_config("config.json"));
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "cannot read \"config.json\": it is too large to read: " + std::to_string(size) +
                           " bytes, more than the " + std::to_string(file_io::kMaxReadBytes) +
                           " that are read at most");
  }
  stdfs::resize_file(dir / "config.json", file_io::kMaxReadBytes);
  Reply whole = run("read_text_file", in_config("config.json"));
  ASSERT_TRUE(whole.ok) << whole.error;
  EXPECT_EQ(whole.body->size(), file_io::kMaxReadBytes);
}

// Every name that create accepts can be written, up to the system's longest.
TEST_F(FsPluginTest, WriteTakesEveryNameThatCreateTakes) {
  for (std::size_t length : {242u, 243u, 250u, 255u}) {
    const std::string name = std::string(length - 5, 'n') + ".json";
    SCOPED_TRACE(length);
    ASSERT_TRUE(run("create", in_config(name)).ok);
    Reply r = write(name, "{}");
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(text_of(dir / name), "{}");
    stdfs::remove(dir / name);
    EXPECT_TRUE(stdfs::is_empty(dir));
  }
  EXPECT_FALSE(run("create", in_config(std::string(256, 'n'))).ok);
  EXPECT_FALSE(write(std::string(256, 'n'), "{}").ok);
}
#endif  // symlinks and FIFOs of POSIX; Windows has its own in windows/fs_test.cpp

TEST_F(FsPluginTest, OtherCommandsAnswerNotSupported) {
  Reply r = run("stat", in_config("config.json"));
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "plugin:fs|stat is not supported by this shell");
}

TEST(FsPluginSetup, NeedsTheConfigurationDirectory) {
  auto plugin = make_fs_plugin();
  EXPECT_EQ(plugin->name(), "fs");
  Status set = plugin->setup(PluginEnv{"com.veltrane.app", "veltrane", "/usr/bin/veltrane", {}});
  ASSERT_FALSE(set.ok());
  EXPECT_EQ(set.error(), "the configuration directory cannot be determined");
}

}  // namespace
}  // namespace veltrane::shell::testing
