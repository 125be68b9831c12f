#include "windows/known_folder.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace veltrane::shell::win32 {

std::filesystem::path roaming_app_data() {
  PWSTR path = nullptr;
  std::filesystem::path out;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &path)))
    out = std::filesystem::path(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace veltrane::shell::win32
