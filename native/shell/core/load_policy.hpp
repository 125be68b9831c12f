#pragma once
// Which documents a window's web view may load: one rule for every backend.
//
// The channel answers a window's top document, and counts it as local by its address. So
// the top document keeps the origin of the window's start page (the application's own
// page, or the page the configuration names elsewhere): a page of another origin would be
// answered as the window's page, and one that loads the application's page in its place
// could still have messages on their way when that page takes over. Frames are the
// application's own, or about:blank and about:srcdoc, which take their parent's origin
// (a null one when sandboxed). No window opens another.

#include <string>
#include <string_view>

#include <veltrane/config.hpp>

namespace veltrane::shell {

enum class LoadTarget { top_document, frame, new_window };

struct WindowOrigins {
  // The backend's own, under which the embedded page is served.
  std::string app;
  // The start page's: `app` for a page of the application's own.
  std::string start;
};

WindowOrigins window_origins(std::string_view app_origin, const WindowSettings& settings);

// The address a window first loads: its page of the application's own under `app_origin`,
// or the configured address.
std::string start_url(std::string_view app_origin, const WindowSettings& settings);

// Whether the window may load `uri` (as the web view reports it, normalised) as `target`.
// A top document has a path on its origin; one without (`with_root_path` gives it one) is
// not taken, since the shell's scripts go into "<origin>/*" only.
bool may_load(const WindowOrigins& origins, LoadTarget target, std::string_view uri);

}  // namespace veltrane::shell
