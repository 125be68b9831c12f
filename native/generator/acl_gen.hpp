#pragma once
// Permission manifests read from their data files, the capabilities resolved against them,
// and the C++ and JSON written from both.

#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "veltrane/acl.hpp"

namespace gen {

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct LoadedManifests {
  veltrane::ManifestTable table;
  std::map<std::string, std::vector<std::string>> commands;  // plugin key -> its commands
  std::vector<std::filesystem::path> files;
};

// Every manifest file of the directory; a reference to a manifest without a file, to a
// permission a manifest does not hold, or a malformed file is a Failure.
LoadedManifests load_manifests(const std::filesystem::path& dir);

struct ResolvedCapabilities {
  veltrane::CapabilitySet set;
};

ResolvedCapabilities resolve_capabilities(const LoadedManifests& manifests,
                                          const std::vector<std::filesystem::path>& capability_files,
                                          const std::filesystem::path& permissions_dir);

nlohmann::json dump_acl(const veltrane::ManifestTable& table, const veltrane::CapabilitySet& set);

// C++ tables of both.
struct AclCode {
  std::string data;         // read-only tables, for the data file's anonymous namespace
  std::string definitions;  // acl_tables, after it
};
AclCode emit_acl(const veltrane::ManifestTable& table, const veltrane::CapabilitySet& set);

// The manifest file name of a plugin key: "core:window" -> "core-window.json".
std::string manifest_file_name(const std::string& key);

}  // namespace gen
