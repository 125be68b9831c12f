#include "config_gen.hpp"

#include <fstream>
#include <set>
#include <vector>

#include "acl_gen.hpp"
#include "cxx.hpp"
#include "veltrane/url.hpp"

namespace gen {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

enum class Kind { Bool, Text, OptText, F64, OptF64, OptBool, Url, Theme, TitleBarStyle, Effects, OptUrl, Color };

struct Field {
  const char* name;  // as the configuration spells it
  const char* member;
  Kind kind;
};

// Every window field in its order.
const Field kWindowFields[] = {
    {"label", "label", Kind::Text},
    {"create", "create", Kind::Bool},
    {"url", "url", Kind::Url},
    {"userAgent", "user_agent", Kind::OptText},
    {"dragDropEnabled", "drag_drop_enabled", Kind::Bool},
    {"center", "center", Kind::Bool},
    {"x", "x", Kind::OptF64},
    {"y", "y", Kind::OptF64},
    {"width", "width", Kind::F64},
    {"height", "height", Kind::F64},
    {"minWidth", "min_width", Kind::OptF64},
    {"minHeight", "min_height", Kind::OptF64},
    {"maxWidth", "max_width", Kind::OptF64},
    {"maxHeight", "max_height", Kind::OptF64},
    {"resizable", "resizable", Kind::Bool},
    {"maximizable", "maximizable", Kind::Bool},
    {"minimizable", "minimizable", Kind::Bool},
    {"closable", "closable", Kind::Bool},
    {"title", "title", Kind::Text},
    {"fullscreen", "fullscreen", Kind::Bool},
    {"focus", "focus", Kind::Bool},
    {"transparent", "transparent", Kind::Bool},
    {"maximized", "maximized", Kind::Bool},
    {"visible", "visible", Kind::Bool},
    {"decorations", "decorations", Kind::Bool},
    {"alwaysOnBottom", "always_on_bottom", Kind::Bool},
    {"alwaysOnTop", "always_on_top", Kind::Bool},
    {"visibleOnAllWorkspaces", "visible_on_all_workspaces", Kind::Bool},
    {"contentProtected", "content_protected", Kind::Bool},
    {"skipTaskbar", "skip_taskbar", Kind::Bool},
    {"windowClassname", "window_classname", Kind::OptText},
    {"theme", "theme", Kind::Theme},
    {"titleBarStyle", "title_bar_style", Kind::TitleBarStyle},
    {"hiddenTitle", "hidden_title", Kind::Bool},
    {"acceptFirstMouse", "accept_first_mouse", Kind::Bool},
    {"tabbingIdentifier", "tabbing_identifier", Kind::OptText},
    {"additionalBrowserArgs", "additional_browser_args", Kind::OptText},
    {"shadow", "shadow", Kind::Bool},
    {"windowEffects", "window_effects", Kind::Effects},
    {"incognito", "incognito", Kind::Bool},
    {"parent", "parent", Kind::OptText},
    {"proxyUrl", "proxy_url", Kind::OptUrl},
    {"zoomHotkeysEnabled", "zoom_hotkeys_enabled", Kind::Bool},
    {"browserExtensionsEnabled", "browser_extensions_enabled", Kind::Bool},
    {"useHttpsScheme", "use_https_scheme", Kind::Bool},
    {"devtools", "devtools", Kind::OptBool},
    {"backgroundColor", "background_color", Kind::Color},
};

// "dragDropEnabled" -> "drag-drop-enabled".
std::string kebab(const std::string& camel) {
  std::string out;
  for (char c : camel) {
    if (c >= 'A' && c <= 'Z') {
      out += '-';
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

std::string url_code(const std::string& text, const std::string& where) {
  auto parsed = veltrane::parse_url(text);
  if (!parsed) throw Failure(where + ": \"" + text + "\" is not a URL: " + parsed.error());
  return "unwrap(parse_url(" + sv(text) + "))";
}

std::string color_code(const json& v, const std::string& where) {
  unsigned r = 0, g = 0, b = 0, a = 255;
  if (v.is_array() && (v.size() == 3 || v.size() == 4)) {
    unsigned* parts[4] = {&r, &g, &b, &a};
    for (std::size_t i = 0; i < v.size(); ++i) {
      if (!v[i].is_number_unsigned() || v[i].get<unsigned>() > 255)
        throw Failure(where + ": colour channels are 0 to 255");
      *parts[i] = v[i].get<unsigned>();
    }
  } else if (v.is_string() && (v.get<std::string>().size() == 7 || v.get<std::string>().size() == 9) &&
             v.get<std::string>()[0] == '#') {
    std::string s = v.get<std::string>();
    auto hex = [&](std::size_t i) { return static_cast<unsigned>(std::stoul(s.substr(i, 2), nullptr, 16)); };
    r = hex(1);
    g = hex(3);
    b = hex(5);
    if (s.size() == 9) a = hex(7);
  } else {
    throw Failure(where + ": a colour is \"#rrggbb\", \"#rrggbbaa\" or [r, g, b, a]");
  }
  return "Color{" + std::to_string(r) + ", " + std::to_string(g) + ", " + std::to_string(b) + ", " + std::to_string(a) +
         "}";
}

std::string opt_text(const json& v, const std::string& where) {
  if (v.is_null()) return "std::nullopt";
  if (!v.is_string()) throw Failure(where + ": expected a text or null");
  return str(v.get<std::string>());
}

std::string value_code(const Field& f, const json& v, const std::string& where) {
  auto need = [&](bool ok, const char* what) {
    if (!ok) throw Failure(where + ": expected " + what);
  };
  switch (f.kind) {
    case Kind::Bool:
      need(v.is_boolean(), "true or false");
      return v.get<bool>() ? "true" : "false";
    case Kind::OptBool:
      if (v.is_null()) return "std::nullopt";
      need(v.is_boolean(), "true, false or null");
      return v.get<bool>() ? "true" : "false";
    case Kind::Text:
      need(v.is_string(), "a text");
      return str(v.get<std::string>());
    case Kind::OptText:
      return opt_text(v, where);
    case Kind::F64:
      need(v.is_number(), "a number");
      return f64(v.get<double>());
    case Kind::OptF64:
      if (v.is_null()) return "std::nullopt";
      need(v.is_number(), "a number or null");
      return f64(v.get<double>());
    case Kind::Url: {
      need(v.is_string(), "a page path or URL");
      std::string s = v.get<std::string>();
      if (s.find("://") != std::string::npos) return "WindowUrl{" + url_code(s, where) + "}";
      return "WindowUrl{AppPath{" + str(s) + "}}";
    }
    case Kind::OptUrl:
      if (v.is_null()) return "std::nullopt";
      need(v.is_string(), "a URL or null");
      return url_code(v.get<std::string>(), where);
    case Kind::Theme:
      if (v.is_null()) return "std::nullopt";
      if (v == "Light") return "Theme::Light";
      if (v == "Dark") return "Theme::Dark";
      throw Failure(where + ": expected \"Light\", \"Dark\" or null");
    case Kind::TitleBarStyle:
      if (v == "Visible") return "TitleBarStyle::Visible";
      if (v == "Transparent") return "TitleBarStyle::Transparent";
      if (v == "Overlay") return "TitleBarStyle::Overlay";
      throw Failure(where + ": expected \"Visible\", \"Transparent\" or \"Overlay\"");
    case Kind::Color:
      if (v.is_null()) return "std::nullopt";
      return color_code(v, where);
    case Kind::Effects: {
      if (v.is_null()) return "std::nullopt";
      need(v.is_object(), "an object or null");
      std::string s = "WindowEffects{texts({";
      std::vector<std::string> effects;
      for (const json& e : v.value("effects", json::array())) {
        need(e.is_string(), "effect names");
        s += (effects.empty() ? "" : ", ") + sv(e.get<std::string>());
        effects.push_back(e.get<std::string>());
      }
      s += "}), " + opt_text(v.value("state", json(nullptr)), where + ".state") + ", ";
      json radius = v.value("radius", json(nullptr));
      s += radius.is_null() ? std::string("std::nullopt") : "std::optional<double>(" + f64(radius.get<double>()) + ")";
      s += ", ";
      json color = v.value("color", json(nullptr));
      s += color.is_null() ? std::string("std::nullopt")
                           : "std::optional<Color>(" + color_code(color, where + ".color") + ")";
      return s + "}";
    }
  }
  return "";
}

void only_members(const json& obj, const std::set<std::string>& allowed, const std::string& where) {
  if (!obj.is_object()) throw Failure(where + ": expected an object");
  for (auto it = obj.begin(); it != obj.end(); ++it)
    if (!allowed.count(it.key())) throw Failure(where + ": unknown member \"" + it.key() + "\"");
}

std::string window_code(const json& w, const std::string& where) {
  std::set<std::string> allowed;
  for (const Field& f : kWindowFields) {
    allowed.insert(f.name);
    if (std::string(f.name) != "windowClassname") allowed.insert(kebab(f.name));
  }
  only_members(w, allowed, where);
  std::string s = "  {\n    WindowSettings w;\n";
  for (const Field& f : kWindowFields) {
    const json* v = nullptr;
    if (w.contains(f.name)) v = &w[f.name];
    std::string alt = kebab(f.name);
    if (alt != f.name && std::string(f.name) != "windowClassname" && w.contains(alt)) {
      if (v) throw Failure(where + ": \"" + f.name + "\" and \"" + alt + "\" both given");
      v = &w[alt];
    }
    if (!v) {
      if (std::string(f.name) == "label") throw Failure(where + ": a window needs a \"label\"");
      continue;  // the field's default
    }
    s += "    w." + std::string(f.member) + " = " + value_code(f, *v, where + "." + f.name) + ";\n";
  }
  return s + "    c.app.windows.push_back(std::move(w));\n  }\n";
}

}  // namespace

ConfigCode emit_config(const fs::path& file) {
  const std::string where = file.string();
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Failure("cannot read " + where);
  json doc;
  try {
    doc = json::parse(in);
  } catch (const json::exception& e) {
    throw Failure(where + ": not valid JSON: " + e.what());
  }
  only_members(
      doc, {"$schema", "productName", "mainBinaryName", "version", "identifier", "app", "build", "bundle", "plugins"},
      where);
  ConfigCode out;
  auto text = [&](const json& obj, const char* name, const std::string& w) {
    if (!obj.contains(name) || !obj[name].is_string()) throw Failure(w + ": \"" + name + "\" must be a text");
    return obj[name].get<std::string>();
  };
  out.product_name = text(doc, "productName", where);
  out.version = text(doc, "version", where);
  std::string s = "BuiltinConfig builtin_config() {\n  BuiltinConfig c;\n";
  if (doc.contains("$schema")) s += "  c.schema = " + opt_text(doc["$schema"], where + ".$schema") + ";\n";
  s += "  c.product_name = " + str(out.product_name) + ";\n";
  if (doc.contains("mainBinaryName")) s += "  c.main_binary_name = " + opt_text(doc["mainBinaryName"], where) + ";\n";
  s += "  c.version = " + str(out.version) + ";\n";
  s += "  c.identifier = " + str(text(doc, "identifier", where)) + ";\n";

  const json app = doc.value("app", json::object());
  only_members(app, {"windows", "security", "trayIcon", "privatePlatformApi", "withGlobalApi", "platformAppId"},
               where + ".app");
  for (const json& w : app.value("windows", json::array())) s += window_code(w, where + ".app.windows[]");

  const json sec = app.value("security", json::object());
  only_members(sec,
               {"csp", "devCsp", "freezePrototype", "assetPolicyChangesDisabled", "assetProtocol", "pattern",
                "capabilities", "headers"},
               where + ".app.security");
  s += "  c.app.security.csp = " + opt_text(sec.value("csp", json(nullptr)), where + ".csp") + ";\n";
  s += "  c.app.security.dev_csp = " + opt_text(sec.value("devCsp", json(nullptr)), where + ".devCsp") + ";\n";
  s += std::string("  c.app.security.freeze_prototype = ") + (sec.value("freezePrototype", false) ? "true" : "false") +
       ";\n";
  json apc = sec.value("assetPolicyChangesDisabled", json(false));
  if (apc.is_boolean()) {
    s +=
        std::string("  c.app.security.asset_policy_changes_disabled = ") + (apc.get<bool>() ? "true" : "false") + ";\n";
  } else {
    std::string list = "texts({";
    bool first = true;
    for (const json& d : apc) {
      list += (first ? "" : ", ") + sv(d.get<std::string>());
      first = false;
    }
    s += "  c.app.security.asset_policy_changes_disabled = " + list + "});\n";
  }
  json ap = sec.value("assetProtocol", json::object());
  only_members(ap, {"scope", "enable"}, where + ".assetProtocol");
  s += "  c.app.security.asset_protocol.scope = texts({";
  bool first = true;
  for (const json& p : ap.value("scope", json::array())) {
    s += (first ? "" : ", ") + sv(p.get<std::string>());
    first = false;
  }
  s += std::string("});\n  c.app.security.asset_protocol.enable = ") + (ap.value("enable", false) ? "true" : "false") +
       ";\n";
  json pattern = sec.value("pattern", json{{"use", "brownfield"}});
  if (pattern.value("use", "") == "brownfield") {
    s += "  c.app.security.pattern = SecurityPattern{SecurityPattern::Kind::Brownfield, {}};\n";
  } else if (pattern.value("use", "") == "isolation") {
    s += "  c.app.security.pattern = SecurityPattern{SecurityPattern::Kind::Isolation, " +
         str(pattern.value("options", json::object()).value("dir", "")) + "};\n";
  } else {
    throw Failure(where + ".pattern: \"use\" is \"brownfield\" or \"isolation\"");
  }
  for (const json& cap : sec.value("capabilities", json::array()))
    s += "  c.app.security.capabilities.push_back(" + json_expr(cap) + ");\n";
  if (sec.contains("headers") && !sec["headers"].is_null())
    s += "  c.app.security.headers = " + json_expr(sec["headers"]) + ";\n";
  if (app.contains("trayIcon") && !app["trayIcon"].is_null())
    s += "  c.app.tray_icon = " + json_expr(app["trayIcon"]) + ";\n";
  for (auto [name, member] : {std::pair{"privatePlatformApi", "private_platform_api"},
                              {"withGlobalApi", "with_global_api"},
                              {"platformAppId", "platform_app_id"}})
    s += std::string("  c.app.") + member + " = " + (app.value(name, false) ? "true" : "false") + ";\n";

  const json build = doc.value("build", json::object());
  only_members(
      build,
      {"runner", "devUrl", "frontendDist", "beforeDevCommand", "beforeBuildCommand", "beforeBundleCommand", "features"},
      where + ".build");
  for (auto [name, member] : {std::pair{"runner", "runner"},
                              {"frontendDist", "frontend_dist"},
                              {"beforeDevCommand", "before_dev_command"},
                              {"beforeBuildCommand", "before_build_command"},
                              {"beforeBundleCommand", "before_bundle_command"}})
    if (build.contains(name))
      s += std::string("  c.build.") + member + " = " + opt_text(build[name], where + ".build." + name) + ";\n";
  if (build.contains("devUrl") && !build["devUrl"].is_null())
    s += "  c.build.dev_url = " + url_code(build["devUrl"].get<std::string>(), where + ".build.devUrl") + ";\n";

  const json bundle = doc.value("bundle", json::object());
  only_members(bundle, {"active", "targets", "icon", "publisher", "homepage", "copyright", "category"},
               where + ".bundle");
  s += std::string("  c.bundle.active = ") + (bundle.value("active", false) ? "true" : "false") + ";\n";
  s += "  c.bundle.targets = " + str(bundle.value("targets", "all")) + ";\n";
  for (auto [name, member] : {std::pair{"publisher", "publisher"},
                              {"homepage", "homepage"},
                              {"copyright", "copyright"},
                              {"category", "category"}})
    if (bundle.contains(name)) s += std::string("  c.bundle.") + member + " = " + opt_text(bundle[name], where) + ";\n";
  s += "  c.bundle.icon = texts({";
  first = true;
  for (const json& i : bundle.value("icon", json::array())) {
    if (!i.is_string()) throw Failure(where + ".bundle.icon: expected texts");
    s += (first ? "" : ", ") + sv(i.get<std::string>());
    first = false;
    out.bundle_icons.push_back(i.get<std::string>());
  }
  s += "});\n";

  const json plugins = doc.value("plugins", json::object());
  for (auto it = plugins.begin(); it != plugins.end(); ++it)
    s += "  c.plugins.emplace(" + str(it.key()) + ", " + json_expr(it.value()) + ");\n";
  out.code = s + "  return c;\n}\n";
  return out;
}

}  // namespace gen
