#pragma once
// The shell's three added plugins, registered by start-up in this order.

#include <memory>

#include "core/plugin.hpp"
#include "autostart.hpp"
#include "desktop_services.hpp"

namespace veltrane::shell {

// "autostart": is_enabled, enable, disable over one entry named by the package name that
// starts the executable with no arguments. With a store given (tests) it uses that one;
// without, the platform's own is built at setup.
std::unique_ptr<Plugin> make_autostart_plugin(std::unique_ptr<StartAtLogin> store = nullptr);

// "fs": files of the configuration directory, within the path scope of each call.
std::unique_ptr<Plugin> make_fs_plugin();

// "opener": open_url with the system's default handler, within the URL scope of each call.
// With intercept_links its page script hands new-window link clicks to open_url.
std::unique_ptr<Plugin> make_opener_plugin(bool intercept_links = true);
std::unique_ptr<Plugin> make_opener_plugin(bool intercept_links, std::shared_ptr<const DesktopServices> services);

}  // namespace veltrane::shell
