#pragma once
// The start-at-login algorithm's registry on the real Win32 registry.

#include <memory>
#include <string>

#include "autostart.hpp"

namespace veltrane::shell {

// Keys are opened below HKEY_CURRENT_USER, or below HKEY_CURRENT_USER\<root> when a root is
// given (tests, which must not touch the user's own Run key).
std::shared_ptr<Registry> make_win32_registry(std::string root = {});

}  // namespace veltrane::shell
