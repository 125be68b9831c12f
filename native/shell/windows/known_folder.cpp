#include "windows/known_folder.hpp"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace veltrane::shell::win32 {

static std::filesystem::path known_folder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::filesystem::path out;
  // Not verified: a folder the system names but that is missing on disk (an offline
  // redirected AppData) is still the configuration's place, and the file commands report
  // what is wrong with it.
  if (SUCCEEDED(SHGetKnownFolderPath(id, KF_FLAG_DONT_VERIFY, nullptr, &path))) out = std::filesystem::path(path);
  CoTaskMemFree(path);
  return out;
}

std::filesystem::path roaming_app_data() { return known_folder(FOLDERID_RoamingAppData); }

std::filesystem::path local_app_data() { return known_folder(FOLDERID_LocalAppData); }

}  // namespace veltrane::shell::win32
