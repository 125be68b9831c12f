#pragma once
// Which of GDK's display backends the shell allows. On Wayland a program cannot place its
// own window, so the widget could not dock there; a Wayland session that also offers X11
// (XWayland: DISPLAY set beside WAYLAND_DISPLAY) is used through X11 instead, where
// docking, dragging and the transparent frameless window work as on an X11 desktop.

namespace veltrane::shell::gtk {

// From the session's WAYLAND_DISPLAY, DISPLAY and GDK_BACKEND (null when unset): "x11"
// when both displays are named, else null (GDK's own choice). A backend the user names
// in GDK_BACKEND is left alone: restricting it would leave no display to open.
inline const char* allowed_gdk_backends(const char* wayland_display, const char* display, const char* gdk_backend) {
  auto named = [](const char* v) { return v && *v; };
  if (named(gdk_backend)) return nullptr;
  if (named(wayland_display) && named(display)) return "x11";
  return nullptr;
}

}  // namespace veltrane::shell::gtk
