#pragma once
// Where the WebView2 runtime is found and which one is taken: Microsoft's loader,
// WebView2Loader.dll, from the executable's own folder only (never from the search path),
// locates the installed runtime, which must be at least kOldestRuntime.

#include <windows.h>

#include <veltrane/result.hpp>

#include "windows/webview2_sdk.hpp"

namespace veltrane::shell::win32 {

inline constexpr wchar_t kWebView2Loader[] = L"WebView2Loader.dll";

// The runtime of the SDK that brought the newest interface the backend uses
// (ICoreWebView2Controller4, SDK 1.0.1185.39). Without options saying so, the runtime
// would have to be as new as the SDK the build uses.
inline constexpr wchar_t kOldestRuntime[] = L"100.0.1185.39";

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);
using AvailableVersionFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, LPWSTR*);
using CompareVersionsFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, int*);

// What the backend takes from the loader.
struct Loader {
  CreateEnvironmentFn create_environment = nullptr;
  AvailableVersionFn available_version = nullptr;
  CompareVersionsFn compare_versions = nullptr;
};

// The loader, loaded once per process. The error text names the loader's path and the
// system's reason.
Result<const Loader*> webview2_loader();

// Fails unless the installed runtime is kOldestRuntime or newer, with a text naming the
// runtime, the version found and the one needed, or, when none is found, the system's text
// and the HRESULT; where WEBVIEW2_BROWSER_EXECUTABLE_FOLDER names the folder the loader
// takes the runtime from, the text names it too.
Status require_runtime(const Loader& loader);

// Environment options that take every runtime from kOldestRuntime on.
Com<ICoreWebView2EnvironmentOptions> environment_options();

}  // namespace veltrane::shell::win32
