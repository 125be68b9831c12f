#pragma once
// The shell's own window commands ("plugin:window|<command>") on one window.

#include <string_view>

#include <nlohmann/json.hpp>

#include "core/plugin.hpp"
#include "core/window.hpp"

namespace veltrane::shell {

// The command's answer; an unknown command is not supported.
Reply invoke_window_command(Window& window, std::string_view command, const nlohmann::json& args);

}  // namespace veltrane::shell
