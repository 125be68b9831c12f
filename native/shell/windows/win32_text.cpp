#include "windows/win32_text.hpp"

#include <windows.h>

#include <cstdio>

namespace veltrane::shell::win32 {

std::wstring widen(std::string_view utf8) {
  if (utf8.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int n =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), n, nullptr, nullptr);
  return out;
}

namespace {

bool is_digit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// Spaces that stood beside an insert left out: none doubled, none before a full stop or a
// comma, none at either end.
void tidy(std::wstring& text) {
  std::wstring out;
  for (const wchar_t c : text) {
    if ((c == L' ' || c == L'.' || c == L',') && !out.empty() && out.back() == L' ') out.pop_back();
    if (c == L' ' && out.empty()) continue;
    out += c;
  }
  while (!out.empty() && out.back() == L' ') out.pop_back();
  text = std::move(out);
}

// A text fetched with FORMAT_MESSAGE_IGNORE_INSERTS keeps its inserts (%1 to %99, each
// perhaps with a !format!) as they are: FormatMessageW itself would read an argument for
// every one the text has, whatever the caller passed. Filled here in one pass, so that an
// insert's own "%2" stays as it is.
std::wstring fill_inserts(std::wstring_view text, std::span<const std::string> inserts) {
  std::wstring out;
  bool left_out = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool insert = text[i] == L'%' && i + 1 < text.size() && is_digit(text[i + 1]) && text[i + 1] != L'0';
    if (!insert) {
      out += text[i];
      // "%%" is a percent sign, never the start of an insert.
      if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L'%') out += text[++i];
      continue;
    }
    std::size_t end = i + 1, number = 0;
    while (end < text.size() && end < i + 3 && is_digit(text[end])) number = number * 10 + (text[end++] - L'0');
    if (end < text.size() && text[end] == L'!') {
      const auto format_end = text.find(L'!', end + 1);
      if (format_end != std::wstring_view::npos) end = format_end + 1;
    }
    if (number <= inserts.size())
      out += widen(inserts[number - 1]);
    else
      left_out = true;
    i = end - 1;
  }
  if (left_out) tidy(out);
  return out;
}

}  // namespace

std::string error_message(unsigned long code, std::span<const std::string> inserts) {
  wchar_t* buffer = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, code, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::wstring text = n && buffer ? std::wstring(buffer, n) : std::wstring();
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  text = fill_inserts(text, inserts);
  if (text.empty()) return "unknown error";
  return narrow(text);
}

std::string os_error(unsigned long code, std::span<const std::string> inserts) {
  return error_message(code, inserts) + " (os error " + std::to_string(code) + ")";
}

std::string hresult_text(long hr, std::span<const std::string> inserts) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(hr));
  return error_message(static_cast<unsigned long>(hr), inserts) + " (HRESULT " + code + ")";
}

}  // namespace veltrane::shell::win32
