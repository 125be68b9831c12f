// The GDK backend the shell allows for each kind of session.

#include <gtest/gtest.h>

#include <string>

#include "linux/display_backend.hpp"

namespace veltrane::shell::gtk {
namespace {

// The table pins down when x11 is forced: only when WAYLAND_DISPLAY and DISPLAY are both non-empty
// and GDK_BACKEND is unset or empty. An empty variable counts as absent, and any backend the user
// names leaves the choice to GDK.
TEST(DisplayBackend, X11OnlyWhereAWaylandSessionAlsoOffersX11) {
  struct Case {
    const char* session;
    const char* wayland_display;
    const char* display;
    const char* gdk_backend;
    const char* allowed;  // null: GDK's own choice
  } cases[] = {
      {"Wayland with XWayland", "wayland-0", ":0", nullptr, "x11"},
      {"Wayland only", "wayland-0", nullptr, nullptr, nullptr},
      {"X11 only", nullptr, ":0", nullptr, nullptr},
      {"no display at all", nullptr, nullptr, nullptr, nullptr},
      {"empty DISPLAY beside Wayland", "wayland-0", "", nullptr, nullptr},
      {"empty WAYLAND_DISPLAY beside X11", "", ":1", nullptr, nullptr},
      {"the user names wayland", "wayland-0", ":0", "wayland", nullptr},
      {"the user names x11", "wayland-0", ":0", "x11", nullptr},
      {"empty GDK_BACKEND", "wayland-0", ":0", "", "x11"},
  };
  for (const Case& c : cases) {
    const char* got = allowed_gdk_backends(c.wayland_display, c.display, c.gdk_backend);
    // Both sides map null to the same placeholder, so a null result matches a null expectation and
    // a failure prints text; the session name labels each failure.
    EXPECT_EQ(got ? std::string(got) : "(GDK's choice)", c.allowed ? std::string(c.allowed) : "(GDK's choice)")
        << c.session;
  }
}

}  // namespace
}  // namespace veltrane::shell::gtk
