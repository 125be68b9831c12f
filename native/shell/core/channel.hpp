#pragma once
// The command channel, platform-neutral: parse a page's message, run the access check,
// dispatch to a plugin or to the shell's own window commands, and encode the answer.
// Nothing here throws to the caller: every failure becomes an error reply.

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <veltrane/acl.hpp>

#include "core/plugin.hpp"
#include "core/window.hpp"
#include "core/window_commands.hpp"

namespace veltrane::shell {

// Messages above this size are refused unparsed.
inline constexpr std::size_t kMaxMessageBytes = 8u * 1024 * 1024;
// Arrays and objects nested deeper than this are refused unparsed.
inline constexpr std::size_t kMaxMessageDepth = 256;

using AccessCheck = std::function<Result<Admission>(std::string_view, const CallContext&)>;

// Who sent a message. `url` is the calling page's address as the web view reports it;
// whether the call counts as local is decided from it alone.
struct Caller {
  std::string_view window;
  std::string_view webview;
  std::string_view url;
};

struct AppInfo {
  std::string name;
  std::string version;
};

class Channel {
 public:
  // `app_origin`: the backend's own origin, the only one whose pages count as local.
  Channel(AccessCheck check, AppInfo app, std::string app_origin);

  // Plugins answer "plugin:<name>|…"; a second plugin of the same name, or one named as a
  // built-in plugin, is refused with why.
  Status add_plugin(std::unique_ptr<Plugin> plugin);

  // Windows are not owned; the backend detaches a window before it goes away.
  void attach_window(Window& window);
  void detach_window(const Window& window);

  // One message in, one reply text out ({"ok":…}).
  std::string handle(std::string_view message, const Caller& caller);

  // The reply for a message that is not even a string (the backend sees that first).
  static std::string malformed(std::string_view reason);

  static std::string encode(const Reply& reply);

 private:
  Reply dispatch(std::string_view key, const nlohmann::json& args, const std::vector<std::uint8_t>* body,
                 Admission admission, const Caller& caller);
  Reply window_command(std::string_view command, const nlohmann::json& args, const Caller& caller);

  AccessCheck check_;
  AppInfo app_;
  std::string app_origin_;
  std::vector<std::unique_ptr<Plugin>> plugins_;
  std::map<std::string, Window*, std::less<>> windows_;
};

}  // namespace veltrane::shell
