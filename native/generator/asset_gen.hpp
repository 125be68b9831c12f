#pragma once
// The page build compressed, the script hash of the document, the window icon and the
// package texts, written as C++ data in read-only storage.

#include <filesystem>
#include <string>
#include <vector>

namespace gen {

struct AssetCode {
  std::string data;                           // read-only arrays, for the data file's anonymous namespace
  std::string definitions;                    // the named data, after it
  std::vector<std::filesystem::path> inputs;  // every file and directory read
};

AssetCode emit_assets(const std::filesystem::path& dist_dir, const std::filesystem::path& icon_file,
                      const std::filesystem::path& package_file);

}  // namespace gen
