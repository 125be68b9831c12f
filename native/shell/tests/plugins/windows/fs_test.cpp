// File access on Win32 paths: UTF-8 names, reparse points and the atomic replace.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "test_support.hpp"

namespace veltrane::shell::testing {
namespace {

namespace stdfs = std::filesystem;

class Win32FsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = scratch.path() / "com.veltrane.app";
    stdfs::create_directories(dir);
    plugin->setup(PluginEnv{"com.veltrane.app", "veltrane", "C:\\veltrane.exe", dir});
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

// Writes cut short by a crash leave their temporary files; the next start removes them,
// and only them.
TEST_F(Win32FsTest, SetupRemovesTemporaryFilesOfWritersThatAreGone) {
  // A suspended copy of this program stands for a writer that still runs.
  wchar_t self[MAX_PATH];
  ASSERT_NE(GetModuleFileNameW(nullptr, self, MAX_PATH), 0u);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION writer{};
  ASSERT_TRUE(CreateProcessW(self, nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr, nullptr, &startup,
                             &writer));
  const std::string alive = std::to_string(writer.dwProcessId);
  const std::string gone = "4000000000";  // no process has an id this high
  const std::vector<std::string> stale = {
      ".veltrane.tmp-" + gone + "-0",
      ".veltrane.tmp-" + std::to_string(GetCurrentProcessId()) + "-2",  // an earlier process with our id
  };
  const std::vector<std::string> kept = {
      "config.json",
      ".veltrane.tmp-" + alive + "-0",
      ".config.json.tmp-" + gone + "-1",  // not a name this program writes
      "notes.tmp-" + gone + "-0",
  };
  for (const auto& name : stale) write_text(dir / name, "partial");
  for (const auto& name : kept) write_text(dir / name, "keep");
  stdfs::create_directory(dir / (".d.tmp-" + gone + "-0"));

  make_fs_plugin()->setup(PluginEnv{"com.veltrane.app", "veltrane", "C:\\veltrane.exe", dir});
  TerminateProcess(writer.hProcess, 0);
  CloseHandle(writer.hThread);
  CloseHandle(writer.hProcess);

  std::vector<std::string> names;
  for (const auto& e : stdfs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::vector<std::string> want = kept;
  want.push_back(".d.tmp-" + gone + "-0");
  std::sort(names.begin(), names.end());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(names, want);
}

}  // namespace
}  // namespace veltrane::shell::testing
