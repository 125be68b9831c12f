#include "windows/webview2_loader.hpp"

#include <string>
#include <vector>

#include "windows/module_file.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell::win32 {
namespace {

Error failure(const std::string& what, HRESULT hr) { return fail(what + ": " + hresult_text(hr)); }

Result<std::wstring> own_folder() {
  auto file = executable_file_name();
  if (!file) return failure("cannot tell the executable's folder", HRESULT_FROM_WIN32(GetLastError()));
  const auto slash = file->find_last_of(L"\\/");
  return file->substr(0, slash == std::wstring::npos ? 0 : slash + 1);
}

template <class Fn>
bool find(HMODULE module, const char* name, Fn& out) {
  out = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name)));
  return out != nullptr;
}

// A copy the runtime frees.
HRESULT give_text(const std::wstring& text, LPWSTR* out) {
  if (!out) return E_POINTER;
  *out = static_cast<LPWSTR>(CoTaskMemAlloc((text.size() + 1) * sizeof(wchar_t)));
  if (!*out) return E_OUTOFMEMORY;
  text.copy(*out, text.size());
  (*out)[text.size()] = L'\0';
  return S_OK;
}

// The runtime reads what it needs from the options; every value but the version is the
// runtime's default.
class EnvironmentOptions final : public ComObject<ICoreWebView2EnvironmentOptions> {
 public:
  HRESULT STDMETHODCALLTYPE get_AdditionalBrowserArguments(LPWSTR* value) override {
    return give_text(arguments_, value);
  }
  HRESULT STDMETHODCALLTYPE put_AdditionalBrowserArguments(LPCWSTR value) override { return keep(arguments_, value); }
  HRESULT STDMETHODCALLTYPE get_Language(LPWSTR* value) override { return give_text(language_, value); }
  HRESULT STDMETHODCALLTYPE put_Language(LPCWSTR value) override { return keep(language_, value); }
  HRESULT STDMETHODCALLTYPE get_TargetCompatibleBrowserVersion(LPWSTR* value) override {
    return give_text(version_, value);
  }
  HRESULT STDMETHODCALLTYPE put_TargetCompatibleBrowserVersion(LPCWSTR value) override { return keep(version_, value); }
  HRESULT STDMETHODCALLTYPE get_AllowSingleSignOnUsingOSPrimaryAccount(BOOL* allow) override {
    if (!allow) return E_POINTER;
    *allow = single_sign_on_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_AllowSingleSignOnUsingOSPrimaryAccount(BOOL allow) override {
    single_sign_on_ = allow;
    return S_OK;
  }

 private:
  // The loader calls these: a copy that cannot be made must not unwind into its frames.
  static HRESULT keep(std::wstring& field, LPCWSTR value) {
    return guarded("the WebView2 environment options", [&] {
      field = value ? value : L"";
      return S_OK;
    });
  }

  std::wstring arguments_, language_, version_ = kOldestRuntime;
  BOOL single_sign_on_ = FALSE;
};

std::string needs_runtime(const std::string& found) {
  return "the Microsoft Edge WebView2 Runtime " + narrow(kOldestRuntime) + " or newer is needed, " + found;
}

// The folder the loader takes the runtime from in place of the installed ones, when the
// environment names one; empty otherwise.
std::wstring browser_folder_override() {
  const wchar_t* name = L"WEBVIEW2_BROWSER_EXECUTABLE_FOLDER";
  std::wstring value(GetEnvironmentVariableW(name, nullptr, 0), L'\0');
  if (value.empty()) return {};
  value.resize(GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size())));
  return value;
}

}  // namespace

// A full path, and the loader's own dependencies from that folder and System32 only.
Result<const Loader*> webview2_loader() {
  static Loader loader;
  if (loader.create_environment) return &loader;
  auto folder = own_folder();
  if (!folder) return fail(folder.error());
  const std::wstring path = folder.value() + kWebView2Loader;
  HMODULE module =
      LoadLibraryExW(path.c_str(), nullptr, LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module) {
    // The system's text may name the file ("Bad EXE format for %1.").
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    return fail("cannot load " + narrow(path) + ": " + hresult_text(hr, std::vector{narrow(path)}));
  }
  Loader found;
  const char* missing = nullptr;
  const auto take = [&](const char* name, auto& fn) {
    if (!missing && !find(module, name, fn)) missing = name;
  };
  take("CreateCoreWebView2EnvironmentWithOptions", found.create_environment);
  take("GetAvailableCoreWebView2BrowserVersionString", found.available_version);
  take("CompareBrowserVersions", found.compare_versions);
  if (missing) {
    const HRESULT hr = HRESULT_FROM_WIN32(GetLastError());
    FreeLibrary(module);
    return failure(narrow(path) + " has no " + missing, hr);
  }
  loader = found;
  return &loader;
}

Status require_runtime(const Loader& loader) {
  LPWSTR raw = nullptr;
  HRESULT hr = loader.available_version(nullptr, &raw);
  const std::wstring version = SUCCEEDED(hr) && raw ? raw : L"";
  CoTaskMemFree(raw);
  // Where the loader looked: the installed runtimes, or only the folder the environment
  // names.
  const std::wstring folder = browser_folder_override();
  const std::string where =
      folder.empty() ? "installed" : "in " + narrow(folder) + " (WEBVIEW2_BROWSER_EXECUTABLE_FOLDER)";
  // No runtime, as the loader would find none when the environment is made.
  if (SUCCEEDED(hr) && version.empty()) hr = HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
  if (FAILED(hr)) return failure(needs_runtime("but none is " + where), hr);
  int order = 0;
  if (FAILED(hr = loader.compare_versions(version.c_str(), kOldestRuntime, &order)))
    return failure(needs_runtime("but the version " + narrow(version) + " of the one " + where + " cannot be read"),
                   hr);
  // The versions say it all: the loader's own answer for a runtime too old would be the
  // system's "file not found".
  if (order < 0) return fail(needs_runtime("but " + narrow(version) + " is " + where));
  return {};
}

Com<ICoreWebView2EnvironmentOptions> environment_options() {
  return Com<ICoreWebView2EnvironmentOptions>::adopt(new EnvironmentOptions);
}

}  // namespace veltrane::shell::win32
