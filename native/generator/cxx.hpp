#pragma once
// Writing C++ source: literals for texts and JSON values.

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace gen {

// A string_view literal ("..."sv) holding exactly the bytes, whatever they are.
inline std::string sv(std::string_view bytes) {
  std::string out = "\"";
  for (unsigned char c : bytes) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20 || c >= 0x7f || c == '?') {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\%03o", c);  // octal: never swallows what follows
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out + "\"sv";
}

inline std::string str(std::string_view bytes) { return "std::string(" + sv(bytes) + ")"; }

inline std::string f64(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.17g", v);
  std::string s = buf;
  if (s.find_first_of(".eEn") == std::string::npos) s += ".0";
  return s;
}

// An expression that builds the JSON value, members inserted in the value's own order.
inline std::string json_expr(const nlohmann::json& v) {
  using nlohmann::json;
  switch (v.type()) {
    case json::value_t::null:
      return "json(nullptr)";
    case json::value_t::boolean:
      return v.get<bool>() ? "json(true)" : "json(false)";
    case json::value_t::number_integer:
      return "json(std::int64_t{" + std::to_string(v.get<std::int64_t>()) + "})";
    case json::value_t::number_unsigned:
      return "json(std::uint64_t{" + std::to_string(v.get<std::uint64_t>()) + "u})";
    case json::value_t::number_float:
      return "json(" + f64(v.get<double>()) + ")";
    case json::value_t::string:
      return "json(" + str(v.get_ref<const std::string&>()) + ")";
    case json::value_t::array: {
      if (v.empty()) return "json::array()";
      std::string s = "jarr({";
      bool first = true;
      for (const json& e : v) {
        if (!first) s += ", ";
        first = false;
        s += json_expr(e);
      }
      return s + "})";
    }
    case json::value_t::object: {
      if (v.empty()) return "json::object()";
      std::string s = "jobj({";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {
        if (!first) s += ", ";
        first = false;
        s += "{" + sv(it.key()) + ", " + json_expr(it.value()) + "}";
      }
      return s + "})";
    }
    default:
      return "json()";
  }
}

}  // namespace gen
