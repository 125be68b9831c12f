#pragma once
// The user's folders that the system names.

#include <filesystem>

namespace veltrane::shell::win32 {

// The roaming application-data folder, whether or not it exists on disk; empty when the
// system cannot name it.
std::filesystem::path roaming_app_data();

// The local (not roaming) application-data folder; empty when the system cannot name it.
std::filesystem::path local_app_data();

}  // namespace veltrane::shell::win32
