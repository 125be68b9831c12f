// The URL opener's failures on Windows, in the system's words.
#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

#include "plugins/desktop_services.hpp"
#include "shell_execute_error.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell {
namespace {

// ShellExecuteW's results 0 and 26 to 32 are its own codes, not Win32 errors of that number
// (0 would read "The operation completed successfully").
TEST(ShellExecuteError, EachResultIsTheWin32ErrorItStandsFor) {
  const struct {
    std::intptr_t result;
    unsigned long error;
  } cases[] = {
      {0, ERROR_NOT_ENOUGH_MEMORY},
      {ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND},
      {ERROR_PATH_NOT_FOUND, ERROR_PATH_NOT_FOUND},
      {ERROR_ACCESS_DENIED, ERROR_ACCESS_DENIED},
      {ERROR_BAD_FORMAT, ERROR_BAD_FORMAT},
      {SE_ERR_SHARE, ERROR_SHARING_VIOLATION},
      {SE_ERR_ASSOCINCOMPLETE, ERROR_NO_ASSOCIATION},
      {SE_ERR_DDETIMEOUT, ERROR_DDE_FAIL},
      {SE_ERR_DDEFAIL, ERROR_DDE_FAIL},
      {SE_ERR_DDEBUSY, ERROR_DDE_FAIL},
      {SE_ERR_NOASSOC, ERROR_NO_ASSOCIATION},
      {SE_ERR_DLLNOTFOUND, ERROR_DLL_NOT_FOUND},
  };
  for (const auto& c : cases) EXPECT_EQ(shell_execute_error_code(c.result), c.error) << "result " << c.result;
}

TEST(ShellExecuteError, AnAddressWithoutHandlerGetsTheSystemsText) {
  auto opened = system_desktop_services()->open_uri("veltrane-no-such-scheme:x");
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error(), win32::error_message(ERROR_NO_ASSOCIATION));
}

}  // namespace
}  // namespace veltrane::shell
