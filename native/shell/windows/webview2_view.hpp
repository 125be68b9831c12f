#pragma once
// The WebView2 implementation of win32::WebView (web_view.hpp): the runtime found through
// WebView2Loader.dll beside the executable, the page served from the embedded assets under
// the backend's origin, and the command channel over the web view's string messages.

#include <windows.h>

#include <string>

namespace veltrane::shell::win32 {

// The loader's file name; it is loaded from the executable's own folder only.
inline constexpr wchar_t kWebView2Loader[] = L"WebView2Loader.dll";

}  // namespace veltrane::shell::win32
