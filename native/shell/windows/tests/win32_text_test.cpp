// The system's messages as the shell words them, under Wine, whose texts carry inserts
// (%1, %2) as Windows' do.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "windows/win32_text.hpp"

namespace veltrane::shell::win32 {
namespace {

// The system's own filling of every insert, from FORMAT_MESSAGE_ARGUMENT_ARRAY.
std::string filled_by_the_system(DWORD code, const std::vector<std::string>& inserts) {
  std::vector<std::wstring> wide;
  for (const auto& s : inserts) wide.push_back(widen(s));
  std::vector<DWORD_PTR> args;
  for (const auto& w : wide) args.push_back(reinterpret_cast<DWORD_PTR>(w.c_str()));
  wchar_t* buffer = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, reinterpret_cast<va_list*>(args.data()));
  std::wstring text = n ? std::wstring(buffer, n) : std::wstring();
  LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return narrow(text);
}

TEST(Win32Text, InsertsAreFilledAsTheSystemFillsThem) {
  const struct {
    DWORD code;
    std::vector<std::string> inserts;
  } cases[] = {
      {ERROR_BAD_EXE_FORMAT, {"C:\\app\\WebView2Loader.dll"}},
      {ERROR_BAD_EXE_FORMAT, {"Z:\\中文\\WebView2Loader.dll"}},
      // Two inserts; one that looks like an insert itself stays as it is.
      {ERROR_MR_MID_NOT_FOUND, {"1F", "C:\\100%2\\x.dll"}},
  };
  for (const auto& c : cases) {
    const std::string expected = filled_by_the_system(c.code, c.inserts);
    ASSERT_NE(expected.find(c.inserts.back()), std::string::npos) << "Wine's text for " << c.code << " has no insert";
    EXPECT_EQ(error_message(c.code, c.inserts), expected) << c.code;
  }
  EXPECT_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT), std::vector<std::string>{"C:\\x.dll"}),
            filled_by_the_system(ERROR_BAD_EXE_FORMAT, {"C:\\x.dll"}) + " (HRESULT 0x800700C1)");
}

// Where the caller knows no insert, it is left out: never a placeholder, nor the spaces
// that stood beside it.
TEST(Win32Text, InsertsNobodyGaveAreLeftOut) {
  const struct {
    DWORD code;
    std::vector<std::string> inserts;
  } cases[] = {
      {ERROR_BAD_EXE_FORMAT, {}},
      {ERROR_INVALID_ORDINAL, {}},
      {ERROR_MR_MID_NOT_FOUND, {}},
      {ERROR_MR_MID_NOT_FOUND, {"1F"}},  // the second one missing
  };
  for (const auto& c : cases) {
    const std::string text = error_message(c.code, c.inserts);
    SCOPED_TRACE(c.code);
    EXPECT_EQ(text.find('%'), std::string::npos) << text;
    EXPECT_EQ(text.find("  "), std::string::npos) << text;
    EXPECT_EQ(text.find(" ."), std::string::npos) << text;
    EXPECT_NE(text.front(), ' ') << text;
    EXPECT_NE(text, "unknown error");
    for (const auto& given : c.inserts) EXPECT_NE(text.find(given), std::string::npos) << text;
  }
  EXPECT_EQ(os_error(ERROR_BAD_EXE_FORMAT).find('%'), std::string::npos);
  EXPECT_EQ(hresult_text(HRESULT_FROM_WIN32(ERROR_BAD_EXE_FORMAT)).find('%'), std::string::npos);
  // A message without inserts is the system's own.
  EXPECT_EQ(error_message(ERROR_FILE_NOT_FOUND, std::vector<std::string>{"unused"}),
            filled_by_the_system(ERROR_FILE_NOT_FOUND, {}));
}

}  // namespace
}  // namespace veltrane::shell::win32
