// Desktop services on Linux, through GLib and GIO.
#include "desktop_services.hpp"

#include <gio/gio.h>

namespace veltrane::shell {
namespace {

class GioDesktopServices final : public DesktopServices {
 public:
  Status open_uri(const std::string& uri) const override {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) return {};
    std::string text = error ? error->message : "no default handler";
    g_clear_error(&error);
    return fail(std::move(text));
  }
};

}  // namespace

std::shared_ptr<const DesktopServices> system_desktop_services() {
  static const auto services = std::make_shared<const GioDesktopServices>();
  return services;
}

}  // namespace veltrane::shell
