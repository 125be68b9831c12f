// The built executable as Windows sees it: its header (console subsystem of the Windows its
// manifest declares, 1 MiB main-thread stack) and its resources (icon group, version block,
// a manifest asking for Common Controls 6 and per-monitor DPI awareness and declaring
// Windows 10 and 11), whose name and version are those of the built-in configuration.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "windows/win32_text.hpp"

namespace {

const wchar_t* const kExe = VELTRANE_EXE;

// The built-in configuration's text member `name`.
std::string configured(const char* name) {
  std::ifstream in(std::filesystem::path(VELTRANE_CONF));
  return nlohmann::json::parse(in).at(name).get<std::string>();
}

std::wstring wide(const std::string& utf8) { return veltrane::shell::win32::widen(utf8); }

// "2.3.0" (or "2.3.0-beta.1") as the version block's numbers: (2 << 16 | 3, 0 << 16 | 0).
std::pair<DWORD, DWORD> version_numbers(const std::string& version) {
  unsigned major = 0, minor = 0, patch = 0;
  std::sscanf(version.c_str(), "%u.%u.%u", &major, &minor, &patch);
  return {DWORD(major << 16 | minor), DWORD(patch << 16)};
}

class Executable : public ::testing::Test {
 protected:
  void SetUp() override {
    module = LoadLibraryExW(kExe, nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_TRUE(module) << "cannot load the executable (error " << GetLastError() << ")";
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
  }
  // Types by number: RT_ICON 3, RT_GROUP_ICON 14, RT_MANIFEST 24.
  std::string resource(LPCWSTR type, LPCWSTR name) {
    HRSRC found = FindResourceW(module, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module, found);
    auto* data = static_cast<const char*>(LockResource(loaded));
    return std::string(data, SizeofResource(module, found));
  }
  HMODULE module = nullptr;
};

// The executable's PE optional header, as the loader reads it.
IMAGE_OPTIONAL_HEADER64 optional_header() {
  std::ifstream in(kExe, std::ios::binary);
  std::vector<char> file{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (file.size() < sizeof(IMAGE_DOS_HEADER)) return {};
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(file.data());
  if (std::size_t(dos->e_lfanew) + sizeof(IMAGE_NT_HEADERS64) > file.size()) return {};
  return reinterpret_cast<const IMAGE_NT_HEADERS64*>(file.data() + dos->e_lfanew)->OptionalHeader;
}

TEST_F(Executable, IsAConsoleProgramWithAOneMiBMainStack) {
  const IMAGE_OPTIONAL_HEADER64 header = optional_header();
  EXPECT_EQ(header.Magic, IMAGE_NT_OPTIONAL_HDR64_MAGIC);
  EXPECT_EQ(header.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_CUI);
  EXPECT_EQ(header.SizeOfStackReserve, 1024u * 1024);
}

TEST_F(Executable, CarriesTheIconGroupOfFourSizes) {
  const std::string group = resource(MAKEINTRESOURCEW(14), MAKEINTRESOURCEW(1));
  ASSERT_GE(group.size(), 6u);
  const auto count = *reinterpret_cast<const WORD*>(group.data() + 4);
  ASSERT_EQ(group.size(), 6u + count * 14u);
  std::set<int> sizes;
  for (WORD i = 0; i < count; ++i) {
    const auto* entry = reinterpret_cast<const unsigned char*>(group.data() + 6 + i * 14);
    sizes.insert(entry[0] == 0 ? 256 : entry[0]);  // 0 stands for 256
    const WORD id = *reinterpret_cast<const WORD*>(entry + 12);
    EXPECT_FALSE(resource(MAKEINTRESOURCEW(3), MAKEINTRESOURCEW(id)).empty()) << "icon " << id;
  }
  EXPECT_EQ(sizes, (std::set<int>{16, 32, 128, 256}));
}

std::wstring version_text(const std::vector<char>& block, const wchar_t* name) {
  wchar_t* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
  if (!VerQueryValueW(block.data(), path.c_str(), reinterpret_cast<void**>(&value), &length) || !value) return {};
  return value;
}

TEST_F(Executable, CarriesTheVersionBlock) {
  const DWORD size = GetFileVersionInfoSizeW(kExe, nullptr);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(kExe, 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  const std::string version = configured("version");
  const auto [ms, ls] = version_numbers(version);
  EXPECT_EQ(fixed->dwFileVersionMS, ms);
  EXPECT_EQ(fixed->dwFileVersionLS, ls);
  EXPECT_EQ(fixed->dwProductVersionMS, ms);
  EXPECT_EQ(fixed->dwProductVersionLS, ls);
  const std::wstring product = wide(configured("productName"));
  EXPECT_EQ(version_text(block, L"FileDescription"), product);
  EXPECT_EQ(version_text(block, L"ProductName"), product);
  EXPECT_EQ(version_text(block, L"FileVersion"), wide(version));
  EXPECT_EQ(version_text(block, L"ProductVersion"), wide(version));
}

TEST_F(Executable, AsksForCommonControlsSixUnderTheConfiguredIdentity) {
  const std::string manifest = resource(MAKEINTRESOURCEW(24), MAKEINTRESOURCEW(1));
  EXPECT_NE(manifest.find("name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""), std::string::npos)
      << manifest;
  const auto [ms, ls] = version_numbers(configured("version"));
  const std::string dotted =
      std::to_string(ms >> 16) + "." + std::to_string(ms & 0xffff) + "." + std::to_string(ls >> 16) + ".0";
  EXPECT_NE(manifest.find("name=\"" + configured("identifier") + "\" version=\"" + dotted + "\""), std::string::npos)
      << manifest;
}

// An activation context of the executable's manifest, as the loader makes it.
HANDLE manifest_context() {
  ACTCTXW actctx{};
  actctx.cbSize = sizeof actctx;
  actctx.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  actctx.lpSource = kExe;
  actctx.lpResourceName = MAKEINTRESOURCEW(1);
  return CreateActCtxW(&actctx);
}

// Read back through an activation context of the executable's manifest, as the loader
// reads it.
std::wstring manifest_setting(const wchar_t* name_space, const wchar_t* name) {
  HANDLE context = manifest_context();
  if (context == INVALID_HANDLE_VALUE)
    return L"<no activation context: error " + std::to_wstring(GetLastError()) + L">";
  wchar_t value[128] = {};
  SIZE_T written = 0;
  const bool found = QueryActCtxSettingsW(0, context, name_space, name, value, 128, &written);
  ReleaseActCtx(context);
  return found ? value : L"";
}

TEST_F(Executable, DeclaresPerMonitorDpiAwareness) {
  EXPECT_EQ(manifest_setting(L"http://schemas.microsoft.com/SMI/2016/WindowsSettings", L"dpiAwareness"),
            L"PerMonitorV2, PerMonitor");
  EXPECT_EQ(manifest_setting(L"http://schemas.microsoft.com/SMI/2005/WindowsSettings", L"dpiAware"), L"true/pm");
}

// The manifest's compatibility information as the loader reads it: an element count and
// the elements, whose size differs between SDKs, so identifiers are looked for in the bytes.
std::string compatibility_information() {
  HANDLE context = manifest_context();
  if (context == INVALID_HANDLE_VALUE) return {};
  SIZE_T size = 0;
  QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, nullptr, 0, &size);
  std::string info(size, '\0');
  const bool read =
      size >= sizeof(DWORD) &&
      QueryActCtxW(0, context, nullptr, CompatibilityInformationInActivationContext, info.data(), size, &size);
  ReleaseActCtx(context);
  return read ? info : std::string();
}

bool declares(const std::string& info, const GUID& os) {
  return info.find(std::string(reinterpret_cast<const char*>(&os), sizeof os)) != std::string::npos;
}

TEST_F(Executable, DeclaresWindows10And11AsSupported) {
  const std::string info = compatibility_information();
  ASSERT_FALSE(info.empty()) << "no compatibility information (error " << GetLastError() << ")";
  EXPECT_GE(*reinterpret_cast<const DWORD*>(info.data()), 1u);
  // One identifier stands for both.
  const GUID windows_10_and_11 = {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}};
  EXPECT_TRUE(declares(info, windows_10_and_11));
}

// The header asks for the oldest Windows the manifest declares, not the linker's default
// (5.2, Windows Server 2003).
TEST_F(Executable, ItsSubsystemVersionIsTheOldestWindowsTheManifestDeclares) {
  const std::string info = compatibility_information();
  ASSERT_FALSE(info.empty()) << "no compatibility information (error " << GetLastError() << ")";
  const struct {
    const char* name;
    GUID id;
    WORD major, minor;
  } systems[] = {
      {"Vista", {0xe2011457, 0x1546, 0x43c5, {0xa5, 0xfe, 0x00, 0x8d, 0xee, 0xe3, 0xd3, 0xf0}}, 6, 0},
      {"7", {0x35138b9a, 0x5d96, 0x4fbd, {0x8e, 0x2d, 0xa2, 0x44, 0x02, 0x25, 0xf9, 0x3a}}, 6, 1},
      {"8", {0x4a2f28e3, 0x53b9, 0x4441, {0xba, 0x9c, 0xd6, 0x9d, 0x4a, 0x4a, 0x6e, 0x38}}, 6, 2},
      {"8.1", {0x1f676c76, 0x80e1, 0x4239, {0x95, 0xbb, 0x83, 0xd0, 0xf6, 0xd0, 0xda, 0x78}}, 6, 3},
      {"10 and 11", {0x8e0f7a12, 0xbfb3, 0x4fe8, {0xb9, 0xa5, 0x48, 0xfd, 0x50, 0xa1, 0x5a, 0x9a}}, 10, 0},
  };
  const auto oldest = std::find_if(std::begin(systems), std::end(systems),
                                   [&](const auto& system) { return declares(info, system.id); });
  ASSERT_NE(oldest, std::end(systems)) << "the manifest declares none of the systems known here";
  const IMAGE_OPTIONAL_HEADER64 header = optional_header();
  EXPECT_EQ(header.MajorSubsystemVersion, oldest->major) << "Windows " << oldest->name;
  EXPECT_EQ(header.MinorSubsystemVersion, oldest->minor) << "Windows " << oldest->name;
}

}  // namespace
