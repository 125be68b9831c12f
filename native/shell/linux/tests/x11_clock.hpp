#pragma once
// The X server's clock, which stamps every input event: GDK and WebKit count clicks by those
// stamps, not by the time a test sent its input. Xlib's macros (Status, None, Bool) stay in
// x11_clock.cpp, away from the names of the shell's headers.

#include <glib.h>

namespace veltrane::shell::testing {

// The server's time now, by a round trip. Call on GTK's thread, after gtk_init.
guint32 x11_server_time();

}  // namespace veltrane::shell::testing
