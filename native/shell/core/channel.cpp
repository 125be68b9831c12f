#include "core/channel.hpp"

#include <cmath>
#include <exception>

#include "common/base64.hpp"
#include "core/origin.hpp"

namespace veltrane::shell {

using nlohmann::json;

namespace {

// The shell's built-in plugins: their commands travel as "plugin:<name>|…" although
// their manifests are keyed "core:<name>".
constexpr std::string_view kCorePlugins[] = {"app",  "event",     "image", "menu",   "path",
                                             "resources", "tray", "webview", "window"};

bool is_core_plugin(std::string_view name) {
  for (auto p : kCorePlugins)
    if (p == name) return true;
  return false;
}

Reply not_supported(std::string_view key) {
  return Reply::fail("command " + std::string(key) + " is not supported by this shell");
}

json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }

json monitor_json(const Monitor& m) {
  return {{"name", m.name},
          {"size", size_json(m.size)},
          {"position", position_json(m.position)},
          {"scaleFactor", m.scale_factor},
          {"workArea", {{"position", position_json(m.work_area_position)},
                        {"size", size_json(m.work_area_size)}}}};
}

json optional_monitor_json(const std::optional<Monitor>& m) {
  return m ? monitor_json(*m) : json(nullptr);
}

Reply done(const Status& r) {
  if (!r) return Reply::fail(r.error());
  return Reply::of(nullptr);
}

// A finite number field of `value`, or nothing.
std::optional<double> number_field(const json& value, const char* name) {
  auto it = value.find(name);
  if (it == value.end() || !it->is_number()) return std::nullopt;
  const double d = it->get<double>();
  if (!std::isfinite(d)) return std::nullopt;
  return d;
}

// {"type": "Logical"|"Physical", <a>, <b>} to physical pixels: logical values times the
// scale factor, rounded.
Result<std::pair<std::int64_t, std::int64_t>> physical_pair(const json& args, const char* a, const char* b,
                                                           double scale) {
  auto it = args.find("value");
  if (it == args.end() || !it->is_object())
    return fail("invalid args: `value` must be an object");
  const json& value = *it;
  auto type = value.find("type");
  if (type == value.end() || !type->is_string())
    return fail("invalid args: `value.type` must be \"Logical\" or \"Physical\"");
  double factor;
  if (*type == "Logical")
    factor = scale;
  else if (*type == "Physical")
    factor = 1.0;
  else
    return fail("invalid args: `value.type` must be \"Logical\" or \"Physical\"");
  auto x = number_field(value, a);
  auto y = number_field(value, b);
  if (!x || !y)
    return fail("invalid args: `value." + std::string(a) + "` and `value." + std::string(b) +
                "` must be numbers");
  const double px = std::round(*x * factor);
  const double py = std::round(*y * factor);
  // Keep the conversion defined; the window refuses out-of-range values with its own text.
  constexpr double kLimit = 1e12;
  if (std::fabs(px) > kLimit || std::fabs(py) > kLimit)
    return fail("invalid args: `value` is out of range");
  return std::pair{static_cast<std::int64_t>(px), static_cast<std::int64_t>(py)};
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

Reply invoke_window_command(Window& w, std::string_view command, const json& args) {
  if (command == "scale_factor") return Reply::of(w.scale_factor());
  if (command == "inner_size") return Reply::of(size_json(w.inner_size()));
  if (command == "outer_size") return Reply::of(size_json(w.outer_size()));
  if (command == "inner_position") return Reply::of(position_json(w.inner_position()));
  if (command == "outer_position") return Reply::of(position_json(w.outer_position()));
  if (command == "title") return Reply::of(w.title());
  if (command == "is_maximized") return Reply::of(w.is_maximized());
  if (command == "is_minimized") return Reply::of(w.is_minimized());
  if (command == "is_fullscreen") return Reply::of(w.is_fullscreen());
  if (command == "is_focused") return Reply::of(w.is_focused());
  if (command == "is_visible") return Reply::of(w.is_visible());
  if (command == "is_decorated") return Reply::of(w.is_decorated());
  if (command == "is_resizable") return Reply::of(w.is_resizable());
  if (command == "is_maximizable") return Reply::of(w.is_maximizable());
  if (command == "is_minimizable") return Reply::of(w.is_minimizable());
  if (command == "is_closable") return Reply::of(w.is_closable());
  if (command == "is_enabled") return Reply::of(true);
  if (command == "current_monitor") return Reply::of(optional_monitor_json(w.current_monitor()));
  if (command == "primary_monitor") return Reply::of(optional_monitor_json(w.primary_monitor()));
  if (command == "available_monitors") {
    json list = json::array();
    for (const auto& m : w.available_monitors()) list.push_back(monitor_json(m));
    return Reply::of(std::move(list));
  }
  if (command == "cursor_position") return Reply::of(position_json(w.cursor_position()));
  if (command == "set_size") {
    auto p = physical_pair(args, "width", "height", w.scale_factor());
    if (!p) return Reply::fail(p.error());
    auto [width, height] = *p;
    return done(w.set_size({width, height}));
  }
  if (command == "set_position") {
    auto p = physical_pair(args, "x", "y", w.scale_factor());
    if (!p) return Reply::fail(p.error());
    auto [x, y] = *p;
    return done(w.set_position({x, y}));
  }
  if (command == "start_dragging") return done(w.start_dragging());
  if (command == "internal_toggle_maximize") return done(w.toggle_maximize());
  return not_supported("plugin:window|" + std::string(command));
}

Channel::Channel(AccessCheck check, AppInfo app, std::string app_origin)
    : check_(std::move(check)), app_(std::move(app)), app_origin_(std::move(app_origin)) {}

bool Channel::add_plugin(std::unique_ptr<Plugin> plugin) {
  if (!plugin) return false;
  const std::string_view name = plugin->name();
  if (is_core_plugin(name)) return false;
  for (const auto& p : plugins_)
    if (p->name() == name) return false;
  plugins_.push_back(std::move(plugin));
  return true;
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
  return encode(Reply::fail("malformed message: " + std::string(reason)));
}

std::string Channel::handle(std::string_view message, const Caller& caller) {
  if (message.size() > kMaxMessageBytes)
    return encode(Reply::fail("message too large: " + std::to_string(message.size()) +
                              " bytes (limit " + std::to_string(kMaxMessageBytes) + ")"));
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
  if (!verdict) return encode(Reply::fail(verdict.error()));

  Reply reply;
  try {
    reply = dispatch(key, *args, body ? &*body : nullptr, verdict.value(), caller);
  } catch (const std::exception& e) {
    reply = Reply::fail(e.what());
  } catch (...) {
    reply = Reply::fail("command " + key + " failed");
  }
  return encode(reply);
}

Reply Channel::dispatch(std::string_view key, const json& args, const std::vector<std::uint8_t>* body,
                        Admission admission, const Caller& caller) {
  constexpr std::string_view kPrefix = "plugin:";
  const auto bar = key.find('|');
  if (key.substr(0, kPrefix.size()) != kPrefix || bar == std::string_view::npos)
    return Reply::fail("unknown command: " + std::string(key));
  const std::string_view plugin = key.substr(kPrefix.size(), bar - kPrefix.size());
  const std::string_view command = key.substr(bar + 1);

  if (plugin == "window") return window_command(command, args, caller);
  if (plugin == "app") {
    if (command == "name") return Reply::of(app_.name);
    if (command == "version") return Reply::of(app_.version);
    return not_supported(key);
  }
  if (is_core_plugin(plugin)) return not_supported(key);

  for (auto& p : plugins_)
    if (p->name() == plugin) return p->invoke(Invocation{command, args, body, admission});
  return Reply::fail("unknown command: " + std::string(key));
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
    if (!it->is_string()) return Reply::fail("invalid args: `label` must be a text");
    label = it->get<std::string>();
  }
  auto w = windows_.find(label);
  if (w == windows_.end()) return Reply::fail("window not found: " + label);
  return invoke_window_command(*w->second, command, args);
}

}  // namespace veltrane::shell
