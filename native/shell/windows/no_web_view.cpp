// The web view of a build without the WebView2 SDK: every window fails to get one, so
// running ends before a window is shown, the way a web view that cannot be created does.
#include "windows/web_view.hpp"

namespace veltrane::shell::win32 {

Result<std::unique_ptr<WebView>> create_web_view(HWND, Shell&, const WindowSettings&, StartFailedFn) {
  return fail("this Windows build has no web view (the WebView2 SDK is not part of it)");
}

}  // namespace veltrane::shell::win32
