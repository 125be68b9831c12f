#include "core/channel.hpp"

#include <exception>

#include "common/base64.hpp"
#include "core/origin.hpp"

namespace veltrane::shell {

using nlohmann::json;

namespace {

// The shell's built-in plugins: their commands travel as "plugin:<name>|…" although
// their manifests are keyed "core:<name>".
constexpr std::string_view kCorePlugins[] = {"app",       "event", "image",   "menu",  "path",
                                             "resources", "tray",  "webview", "window"};

bool is_core_plugin(std::string_view name) {
  for (auto p : kCorePlugins)
    if (p == name) return true;
  return false;
}

Error not_supported(std::string_view key) {
  return fail("command " + std::string(key) + " is not supported by this shell");
}

// The JSON library parses and frees nested values recursively: a message nested deeply
// enough would overflow the stack. Depth is counted outside strings before parsing.
bool nested_too_deeply(std::string_view text) {
  std::size_t depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\')
        ++i;
      else if (c == '"')
        in_string = false;
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > kMaxMessageDepth) return true;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return false;
}

}  // namespace

Channel::Channel(AccessCheck check, AppInfo app, std::string app_origin)
    : check_(std::move(check)), app_(std::move(app)), app_origin_(std::move(app_origin)) {}

Status Channel::add_plugin(std::unique_ptr<Plugin> plugin) {
  if (!plugin) return fail("a null plugin was registered");
  const std::string name(plugin->name());
  if (is_core_plugin(name)) return fail("plugin " + name + " shadows a built-in plugin");
  for (const auto& p : plugins_)
    if (p->name() == name) return fail("plugin " + name + " is registered twice");
  plugins_.push_back(std::move(plugin));
  return {};
}

void Channel::attach_window(Window& window) { windows_[window.label()] = &window; }

void Channel::detach_window(const Window& window) {
  auto it = windows_.find(window.label());
  if (it != windows_.end() && it->second == &window) windows_.erase(it);
}

std::string Channel::encode(const Reply& reply) {
  json out = json::object();
  out["ok"] = reply.ok;
  if (!reply.ok) {
    out["error"] = reply.error;
  } else if (reply.body) {
    out["body"] = base64_encode(*reply.body);
  } else {
    out["value"] = reply.value;
  }
  // Texts from plugins may carry bytes that are not UTF-8 (a file name, say): replace
  // them rather than fail the whole reply.
  return out.dump(-1, ' ', false, json::error_handler_t::replace);
}

std::string Channel::malformed(std::string_view reason) {
  return encode(fail("malformed message: " + std::string(reason)));
}

std::string Channel::handle(std::string_view message, const Caller& caller) {
  if (message.size() > kMaxMessageBytes)
    return encode(fail("message too large: " + std::to_string(message.size()) + " bytes (limit " +
                       std::to_string(kMaxMessageBytes) + ")"));
  // No JSON text holds a raw NUL, and the JSON library would take one for the end of
  // the input and ignore what follows.
  if (message.find('\0') != std::string_view::npos) return malformed("not JSON");
  if (nested_too_deeply(message)) return malformed("nested too deeply");
  json parsed = json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return malformed("not JSON");
  if (!parsed.is_object()) return malformed("not a JSON object");
  auto cmd = parsed.find("cmd");
  if (cmd == parsed.end() || !cmd->is_string()) return malformed("no \"cmd\" text");
  const std::string key = cmd->get<std::string>();

  static const json kNoArgs = json::object();
  const json* args = &kNoArgs;
  if (auto it = parsed.find("args"); it != parsed.end() && !it->is_null()) {
    if (!it->is_object()) return malformed("\"args\" is not an object");
    args = &*it;
  }
  std::optional<std::vector<std::uint8_t>> body;
  if (auto it = parsed.find("body"); it != parsed.end() && !it->is_null()) {
    if (!it->is_string()) return malformed("\"body\" is not Base64 text");
    body = base64_decode(it->get_ref<const std::string&>());
    if (!body) return malformed("\"body\" is not Base64 text");
  }

  // The access check runs before anything else; "local" comes from the page's real
  // address, never from the message.
  const CallContext context{caller.window, caller.webview, is_app_origin(caller.url, app_origin_), caller.url};
  auto verdict = [&]() -> Result<Admission> {
    try {
      return check_(key, context);
    } catch (const std::exception& e) {
      return fail(std::string("access check failed: ") + e.what());
    }
  }();
  if (!verdict) return encode(fail(verdict.error()));

  Reply reply;
  try {
    reply = dispatch(key, *args, body ? &*body : nullptr, verdict.value(), caller);
  } catch (const std::exception& e) {
    reply = fail(e.what());
  } catch (...) {
    reply = fail("command " + key + " failed");
  }
  return encode(reply);
}

Reply Channel::dispatch(std::string_view key, const json& args, const std::vector<std::uint8_t>* body,
                        Admission admission, const Caller& caller) {
  const auto parts = split_command_key(key);
  if (!parts) return fail("unknown command: " + std::string(key));
  const std::string_view plugin = parts->plugin;
  const std::string_view command = parts->command;

  if (plugin == "window") return window_command(command, args, caller);
  if (plugin == "app") {
    if (command == "name") return Reply::of(app_.name);
    if (command == "version") return Reply::of(app_.version);
    return not_supported(key);
  }
  if (is_core_plugin(plugin)) return not_supported(key);

  for (auto& p : plugins_)
    if (p->name() == plugin) return p->invoke(Invocation{command, args, body, admission});
  return fail("unknown command: " + std::string(key));
}

Reply Channel::window_command(std::string_view command, const json& args, const Caller& caller) {
  if (command == "get_all_windows") {
    json labels = json::array();
    for (const auto& [label, _] : windows_) labels.push_back(label);
    return Reply::of(std::move(labels));
  }
  // The page names its window; the drag script leaves it to the calling window.
  std::string label(caller.window);
  if (auto it = args.find("label"); it != args.end() && !it->is_null()) {
    if (!it->is_string()) return fail("invalid args: `label` must be a text");
    label = it->get<std::string>();
  }
  auto w = windows_.find(label);
  if (w == windows_.end()) return fail("window not found: " + label);
  return invoke_window_command(*w->second, command, args);
}

}  // namespace veltrane::shell
