// File access on Win32 paths: UTF-8 names, reparse points, the atomic replace and the
// system's texts.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include "file_io.hpp"
#include "test_support.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell::testing {
namespace {

namespace stdfs = std::filesystem;

class Win32FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path() / "com.veltrane.app";
    stdfs::create_directories(dir);
    ASSERT_TRUE(plugin->setup(PluginEnv{"com.veltrane.app", "veltrane", "C:\\veltrane.exe", dir}).ok());
  }
  Reply run(std::string_view command, const std::string& path, std::string_view body = "") {
    auto b = bytes(body);
    return call(*plugin, command, in_config(path), &scope, &b);
  }
  std::size_t entries() const { return std::distance(stdfs::directory_iterator(dir), stdfs::directory_iterator()); }

  ScratchDir scratch;
  stdfs::path dir;
  ScopeGrant scope = fs_global_scope();
  std::unique_ptr<Plugin> plugin = make_fs_plugin();
};

TEST_F(Win32FsTest, AUtf8NameIsTheSameNameOnDisk) {
  const std::string name = "\xE9\x85\x8D\xE7\xBD\xAE.json";  // 配置.json
  ASSERT_TRUE(run("write_text_file", name, "{}").ok);
  const stdfs::path on_disk = dir / L"\u914D\u7F6E.json";
  EXPECT_NE(GetFileAttributesW(on_disk.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_EQ(entries(), 1u);
  Reply read = run("read_text_file", name);
  ASSERT_TRUE(read.ok) << read.error;
  EXPECT_EQ(std::string(read.body->begin(), read.body->end()), "{}");
  EXPECT_EQ(run("exists", name).value, true);
}

TEST_F(Win32FsTest, ReplaceIsAtomicAndRefusesAReadOnlyFile) {
  ASSERT_TRUE(run("write_text_file", "config.json", "{\"a\":\"a longer first text\"}").ok);
  ASSERT_TRUE(run("write_text_file", "config.json", "{}").ok);
  EXPECT_EQ(text_of(dir / "config.json"), "{}");
  EXPECT_EQ(entries(), 1u);  // no temporary file left

  const stdfs::path file = dir / "config.json";
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY));
  Reply r = run("write_text_file", "config.json", "{\"b\":1}");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error.rfind("cannot write \"config.json\": ", 0), 0u) << r.error;
  EXPECT_EQ(text_of(file), "{}");
  EXPECT_EQ(entries(), 1u);
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A link in the directory is never followed, wherever it leads.
TEST_F(Win32FsTest, SymbolicLinksAreRefused) {
  const stdfs::path outside = scratch.path() / "outside.txt";
  write_text(outside, "secret");
  const stdfs::path link = dir / "config.json";
  // Wine answers success and makes nothing.
  if (!CreateSymbolicLinkW(link.c_str(), outside.c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE) ||
      GetFileAttributesW(link.c_str()) == INVALID_FILE_ATTRIBUTES)
    GTEST_SKIP() << "this system makes no symbolic links";
  for (const char* command : {"exists", "read_text_file", "write_text_file", "create"}) {
    SCOPED_TRACE(command);
    Reply r = run(command, "config.json", "pwned");
    EXPECT_FALSE(r.ok);
    EXPECT_NE(r.error.find("reparse point"), std::string::npos) << r.error;
  }
  EXPECT_EQ(text_of(outside), "secret");
}

// Another program's handle on a file, as an indexer or a backup tool keeps one.
class Holder {
 public:
  Holder(const stdfs::path& file, DWORD access, DWORD share)
      : h_(CreateFileW(file.c_str(), access, share, nullptr, OPEN_EXISTING, 0, nullptr)) {}
  ~Holder() { release(); }
  bool held() const { return h_ != INVALID_HANDLE_VALUE; }
  void release() {
    if (held()) CloseHandle(h_);
    h_ = INVALID_HANDLE_VALUE;
  }

 private:
  HANDLE h_;
};

TEST_F(Win32FsTest, ReplacingAFileAnotherProgramHoldsOpen) {
  const stdfs::path file = dir / "config.json";
  {
    SCOPED_TRACE("shared for deletion, as indexers share it: replaced at once");
    write_text(file, "old");
    Holder indexer(file, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE);
    ASSERT_TRUE(indexer.held());
    Reply r = run("write_text_file", "config.json", "new");
    EXPECT_TRUE(r.ok) << r.error;
    indexer.release();
    EXPECT_EQ(text_of(file), "new");
  }
  {
    SCOPED_TRACE("let go of after a moment: replaced once it is free");
    write_text(file, "old");
    auto backup = std::make_shared<Holder>(file, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(backup->held());
    std::thread later([backup] {
      Sleep(20);
      backup->release();
    });
    Reply r = run("write_text_file", "config.json", "new");
    later.join();
    EXPECT_TRUE(r.ok) << r.error;
    EXPECT_EQ(text_of(file), "new");
  }
  {
    SCOPED_TRACE("held throughout: a clean failure with the system's text");
    write_text(file, "old");
    Holder backup(file, GENERIC_READ, FILE_SHARE_READ);
    ASSERT_TRUE(backup.held());
    Reply r = run("write_text_file", "config.json", "new");
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, "cannot write \"config.json\": " + win32::error_message(ERROR_SHARING_VIOLATION));
    backup.release();
    EXPECT_EQ(text_of(file), "old");
  }
  EXPECT_EQ(entries(), 1u);  // no temporary file left
}

TEST_F(Win32FsTest, AReplacedFileKeepsItsHiddenAndSystemAttributes) {
  const stdfs::path file = dir / "config.json";
  write_text(file, "old");
  const DWORD marked = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  ASSERT_TRUE(SetFileAttributesW(file.c_str(), marked));
  Reply r = run("write_text_file", "config.json", "new");
  ASSERT_TRUE(r.ok) << r.error;
  EXPECT_EQ(GetFileAttributesW(file.c_str()) & marked, marked);
  EXPECT_EQ(text_of(file), "new");
  EXPECT_EQ(entries(), 1u);
  SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
}

// A sparse file: the size is what counts, and nothing of it is read when it is too large.
TEST_F(Win32FsTest, ReadRefusesAFileLargerThanTheLimit) {
  for (const std::uint64_t size : {file_io::kMaxReadBytes, file_io::kMaxReadBytes + 1}) {
    SCOPED_TRACE(size);
    const stdfs::path file = dir / "big.json";
    HANDLE h = CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    LARGE_INTEGER end{};
    end.QuadPart = static_cast<LONGLONG>(size);
    ASSERT_TRUE(SetFilePointerEx(h, end, nullptr, FILE_BEGIN) && SetEndOfFile(h));
    CloseHandle(h);
    Reply r = run("read_text_file", "big.json");
    if (size <= file_io::kMaxReadBytes) {
      ASSERT_TRUE(r.ok) << r.error;
      EXPECT_EQ(r.body->size(), size);
    } else {
      EXPECT_FALSE(r.ok);
      EXPECT_EQ(r.error,
                "cannot read \"big.json\": it is too large to read: 67108865 bytes, more than the "
                "67108864 that are read at most");
    }
  }
}

TEST_F(Win32FsTest, MkdirReportsTheSystemsText) {
  stdfs::remove_all(dir);
  Reply r = run("mkdir", "sub");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "cannot make the directory \"sub\": " + win32::error_message(ERROR_PATH_NOT_FOUND));
  auto args = in_config("sub");
  args["options"]["recursive"] = true;
  write_text(dir, "a file where the directory would be");
  r = call(*plugin, "mkdir", args, &scope);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "cannot make the directory \"sub\": " + win32::error_message(ERROR_ALREADY_EXISTS));
}

// Writes cut short by a crash leave their temporary files; the next start removes them, and
// only them. A writer still at work holds its temporary file open, whatever its process id.
TEST_F(Win32FsTest, SetupRemovesTemporaryFilesNoWriterHolds) {
  // A suspended copy of this program: a process that runs, but holds no file here.
  wchar_t self[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION running{};
  ASSERT_TRUE(
      CreateProcessW(self, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup, &running));
  const std::string alive = std::to_string(running.dwProcessId);
  const std::string gone = "4000000000";  // no process has an id this high
  const std::vector<std::string> stale = {
      ".veltrane.tmp-" + gone + "-0",
      ".veltrane.tmp-" + alive + "-1",
      ".veltrane.tmp-" + std::to_string(GetCurrentProcessId()) + "-2",
  };
  const std::string writing = ".veltrane.tmp-" + gone + "-3";  // another namespace's writer
  const std::vector<std::string> kept = {
      "config.json",
      writing,
      ".config.json.tmp-" + gone + "-1",  // an earlier scheme, never released: not ours
      ".notes.tmp-2024-05",               // the user's own
      "notes.tmp-" + gone + "-0",
  };
  for (const auto& name : stale) write_text(dir / name, "partial");
  for (const auto& name : kept) write_text(dir / name, "keep");
  stdfs::create_directory(dir / (".veltrane.tmp-" + gone + "-4"));
  Holder writer(dir / writing, GENERIC_WRITE, 0);  // as replace holds it
  ASSERT_TRUE(writer.held());

  ASSERT_TRUE(make_fs_plugin()->setup(PluginEnv{"com.veltrane.app", "veltrane", "C:\\veltrane.exe", dir}).ok());
  TerminateProcess(running.hProcess, 0);
  CloseHandle(running.hThread);
  CloseHandle(running.hProcess);
  writer.release();

  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::vector<std::string> want = kept;
  want.push_back(".veltrane.tmp-" + gone + "-4");
  std::sort(names.begin(), names.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
}

}  // namespace
}  // namespace veltrane::shell::testing
