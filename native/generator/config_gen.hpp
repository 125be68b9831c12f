#pragma once
// The built-in configuration read from its file and written as C++.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace gen {

struct ConfigCode {
  std::string product_name;
  std::string version;
  std::vector<std::string> bundle_icons;  // relative to the configuration's base directory
  std::string code;                       // the definition of builtin_config()
};

// Checks every member (unknown members, wrong types, a development address that does not
// parse) and writes the builder.
ConfigCode emit_config(const std::filesystem::path& file);

}  // namespace gen
