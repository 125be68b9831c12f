// The window commands as a table from command name to handler.
#include "core/window_commands.hpp"

#include <cmath>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace veltrane::shell {

using nlohmann::json;

namespace {

json size_json(PhysicalSize s) { return {{"width", s.width}, {"height", s.height}}; }
json position_json(PhysicalPosition p) { return {{"x", p.x}, {"y", p.y}}; }

json monitor_json(const Monitor& m) {
  return {{"name", m.name},
          {"size", size_json(m.size)},
          {"position", position_json(m.position)},
          {"scaleFactor", m.scale_factor},
          {"workArea", {{"position", position_json(m.work_area_position)}, {"size", size_json(m.work_area_size)}}}};
}

json optional_monitor_json(const std::optional<Monitor>& m) { return m ? monitor_json(*m) : json(nullptr); }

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
  if (it == args.end() || !it->is_object()) return fail("invalid args: `value` must be an object");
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
    return fail("invalid args: `value." + std::string(a) + "` and `value." + std::string(b) + "` must be numbers");
  const double px = std::round(*x * factor);
  const double py = std::round(*y * factor);
  // Keep the conversion defined; the window refuses out-of-range values with its own text.
  constexpr double kLimit = 1e12;
  if (std::fabs(px) > kLimit || std::fabs(py) > kLimit) return fail("invalid args: `value` is out of range");
  return std::pair{static_cast<std::int64_t>(px), static_cast<std::int64_t>(py)};
}

using Handler = Reply (*)(Window&, const json&);

const std::map<std::string_view, Handler>& handlers() {
  static const std::map<std::string_view, Handler> table{
      {"scale_factor", [](Window& w, const json&) { return Reply::of(w.scale_factor()); }},
      {"inner_size", [](Window& w, const json&) { return Reply::of(size_json(w.inner_size())); }},
      {"outer_size", [](Window& w, const json&) { return Reply::of(size_json(w.outer_size())); }},
      {"inner_position", [](Window& w, const json&) { return Reply::of(position_json(w.inner_position())); }},
      {"outer_position", [](Window& w, const json&) { return Reply::of(position_json(w.outer_position())); }},
      {"title", [](Window& w, const json&) { return Reply::of(w.title()); }},
      {"is_maximized", [](Window& w, const json&) { return Reply::of(w.is_maximized()); }},
      {"is_minimized", [](Window& w, const json&) { return Reply::of(w.is_minimized()); }},
      {"is_fullscreen", [](Window& w, const json&) { return Reply::of(w.is_fullscreen()); }},
      {"is_focused", [](Window& w, const json&) { return Reply::of(w.is_focused()); }},
      {"is_visible", [](Window& w, const json&) { return Reply::of(w.is_visible()); }},
      {"is_decorated", [](Window& w, const json&) { return Reply::of(w.is_decorated()); }},
      {"is_resizable", [](Window& w, const json&) { return Reply::of(w.is_resizable()); }},
      {"is_maximizable", [](Window& w, const json&) { return Reply::of(w.is_maximizable()); }},
      {"is_minimizable", [](Window& w, const json&) { return Reply::of(w.is_minimizable()); }},
      {"is_closable", [](Window& w, const json&) { return Reply::of(w.is_closable()); }},
      {"is_enabled", [](Window&, const json&) { return Reply::of(true); }},
      {"current_monitor", [](Window& w, const json&) { return Reply::of(optional_monitor_json(w.current_monitor())); }},
      {"primary_monitor", [](Window& w, const json&) { return Reply::of(optional_monitor_json(w.primary_monitor())); }},
      {"available_monitors",
       [](Window& w, const json&) {
         json list = json::array();
         for (const auto& m : w.available_monitors()) list.push_back(monitor_json(m));
         return Reply::of(std::move(list));
       }},
      {"cursor_position", [](Window& w, const json&) { return Reply::of(position_json(w.cursor_position())); }},
      {"set_size",
       [](Window& w, const json& args) -> Reply {
         auto p = physical_pair(args, "width", "height", w.scale_factor());
         if (!p) return fail(p.error());
         auto [width, height] = *p;
         return w.set_size({width, height});
       }},
      {"set_position",
       [](Window& w, const json& args) -> Reply {
         auto p = physical_pair(args, "x", "y", w.scale_factor());
         if (!p) return fail(p.error());
         auto [x, y] = *p;
         return w.set_position({x, y});
       }},
      {"start_dragging", [](Window& w, const json&) -> Reply { return w.start_dragging(); }},
      {"internal_toggle_maximize", [](Window& w, const json&) -> Reply { return w.toggle_maximize(); }},
  };
  return table;
}

}  // namespace

Reply invoke_window_command(Window& w, std::string_view command, const json& args) {
  const auto& table = handlers();
  auto it = table.find(command);
  if (it == table.end())
    return fail("command plugin:window|" + std::string(command) + " is not supported by this shell");
  return it->second(w, args);
}

}  // namespace veltrane::shell
