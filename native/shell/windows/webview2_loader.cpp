#include "windows/webview2_loader.hpp"

#include <string>
#include <vector>

#include "windows/win32_text.hpp"

namespace veltrane::shell::win32 {
namespace {

veltrane::Error failure(const std::string& what, HRESULT hr) { return veltrane::fail(what + ": " + hresult_text(hr)); }

veltrane::Result<std::wstring> own_folder() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (n == 0) return failure("cannot tell the executable's folder", HRESULT_FROM_WIN32(GetLastError()));
    if (n < buffer.size()) {
      buffer.resize(n);
      break;
    }
    if (buffer.size() >= 32768)
      return failure("cannot tell the executable's folder", HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER));
    buffer.resize(buffer.size() * 2);
  }
  const auto slash = buffer.find_last_of(L"\\/");
  return buffer.substr(0, slash == std::wstring::npos ? 0 : slash + 1);
}

}  // namespace

// A full path, and the loader's own dependencies from that folder and System32 only.
veltrane::Result<CreateEnvironmentFn> environment_factory() {
  static CreateEnvironmentFn factory = nullptr;
  if (factory) return factory;
  auto folder = own_folder();
  if (!folder) return veltrane::fail(folder.error());
  const std::wstring path = folder.value() + kWebView2Loader;
  HMODULE module =
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    // The system's text may name the file ("Bad EXE format for %1.").
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    return veltrane::fail("cannot load " + narrow(path) + ": " + hresult_text(hr, std::vector{narrow(path)}));
  }
  auto* proc = GetProcAddress(module, "CreateCoreWebView2EnvironmentWithOptions");
  if (!proc) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    FreeLibrary(module);
    return failure(narrow(path) + " has no CreateCoreWebView2EnvironmentWithOptions", hr);
  }
  factory = reinterpret_cast<CreateEnvironmentFn>(reinterpret_cast<void*>(proc));
  return factory;
}

}  // namespace veltrane::shell::win32
