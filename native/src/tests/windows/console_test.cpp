// Start-up's fatal report with a system message in the user's language (Chinese here),
// through a pipe and on a console whose code page is the user's (936), not UTF-8.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "windows/win32_text.hpp"

namespace veltrane {
namespace {

// The report of the build whose context thread cannot be created (out of memory).
std::string expected_report() {
  return "thread 'main' failed:\nunable to create thread with 8MiB stack: " +
         shell::win32::os_error(ERROR_NOT_ENOUGH_MEMORY) + "\n";
}

bool non_ascii(const std::string& text) {
  for (unsigned char c : text)
    if (c >= 0x80) return true;
  return false;
}

// Runs the failing build with standard error on `error`, and waits for it.
DWORD run_failing_build(HANDLE error) {
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdError = error;
  startup.hStdOutput = error;
  PROCESS_INFORMATION process{};
  std::wstring command = L"\"" VELTRANE_FAIL_THREAD_EXE L"\"";
  if (!CreateProcessW(VELTRANE_FAIL_THREAD_EXE, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process))
    return GetLastError();
  WaitForSingleObject(process.hProcess, 60000);
  DWORD status = 0;
  GetExitCodeProcess(process.hProcess, &status);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return status;
}

class FatalReport : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(non_ascii(expected_report())) << "the system's messages are not in Chinese here (LC_ALL=zh_CN.UTF-8 "
                                                 "and its LOCPATH are meant to give them)";
  }
};

TEST_F(FatalReport, ThroughAPipeItIsTheUtf8Bytes) {
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE read_end = nullptr, write_end = nullptr;
  ASSERT_TRUE(CreatePipe(&read_end, &write_end, &inherit, 0));
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);
  EXPECT_EQ(run_failing_build(write_end), 101u);
  CloseHandle(write_end);
  std::string got;
  char buffer[4096];
  DWORD n = 0;
  while (ReadFile(read_end, buffer, sizeof buffer, &n, nullptr) && n > 0) got.append(buffer, n);
  CloseHandle(read_end);
  std::string want;
  for (char c : expected_report()) want += c == '\n' ? std::string("\r\n") : std::string(1, c);
  EXPECT_EQ(got, want);
}

TEST_F(FatalReport, OnAConsoleItIsTheSameText) {
  FreeConsole();
  ASSERT_TRUE(AllocConsole()) << GetLastError();
  ASSERT_NE(GetConsoleOutputCP(), UINT(CP_UTF8));
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  HANDLE console = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                               OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(console, INVALID_HANDLE_VALUE);
  EXPECT_EQ(run_failing_build(console), 101u);

  // The screen's rows up to the cursor, without their padding.
  CONSOLE_SCREEN_BUFFER_INFO screen{};
  ASSERT_TRUE(GetConsoleScreenBufferInfo(console, &screen));
  std::wstring shown;
  for (SHORT row = 0; row < screen.dwCursorPosition.Y; ++row) {
    std::wstring line(static_cast<std::size_t>(screen.dwSize.X), L' ');
    DWORD n = 0;
    ReadConsoleOutputCharacterW(console, line.data(), screen.dwSize.X, COORD{0, row}, &n);
    line.resize(n);
    while (!line.empty() && line.back() == L' ') line.pop_back();
    shown += line + L"\n";
  }
  CloseHandle(console);
  FreeConsole();
  EXPECT_EQ(shell::win32::narrow(shown), expected_report());
}

}  // namespace
}  // namespace veltrane
