#include "windows/known_folder.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace veltrane::shell::win32 {

std::filesystem::path roaming_app_data() {
  PWSTR path = nullptr;
  std::filesystem::path out;
  // Not verified: a folder the system names but that is missing on disk (an offline
  // redirected AppData) is still the configuration's place, and the file commands report
  // what is wrong with it.
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DONT_VERIFY, nullptr, &path)))
    out = std::filesystem::path(path);
  CoTaskMemFree(path);
  return out;
}

}  // namespace veltrane::shell::win32
