#pragma once
// Where the WebView2 runtime is found: Microsoft's loader, WebView2Loader.dll, taken from
// the executable's own folder only (never from the search path), which locates the
// installed runtime.

#include <windows.h>

#include <veltrane/result.hpp>

#include "windows/webview2_sdk.hpp"

namespace veltrane::shell::win32 {

inline constexpr wchar_t kWebView2Loader[] = L"WebView2Loader.dll";

using CreateEnvironmentFn = HRESULT(STDAPICALLTYPE*)(PCWSTR, PCWSTR, ICoreWebView2EnvironmentOptions*,
                                                     ICoreWebView2CreateCoreWebView2EnvironmentCompletedHandler*);

// The loader's CreateCoreWebView2EnvironmentWithOptions, loaded once per process. The error
// text names the loader's path and the system's reason.
veltrane::Result<CreateEnvironmentFn> environment_factory();

}  // namespace veltrane::shell::win32
