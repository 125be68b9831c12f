// The three plugins behind the real command channel and the real access record, in the
// GTK/WebKitGTK shell under Xvfb. A test page (pages/plugins.html) stands in for the
// widget, calls the plugins and reports its answers by requesting /__report/<base64url>,
// which this program checks. Run with HOME and XDG_CONFIG_HOME in a scratch directory;
// URLs are recorded instead of opened.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <thread>

#include <nlohmann/json.hpp>
#include <veltrane/app_context.hpp>

#include "common/base64.hpp"
#include "core/backend.hpp"
#include "core/shell.hpp"
#include "plugins.hpp"
#include "plugins_test_pages.hpp"
#include "report_page.hpp"

namespace veltrane::shell {
namespace {

using nlohmann::json;
using namespace testing;
namespace stdfs = std::filesystem;

// Set once in main from XDG_CONFIG_HOME before the shell runs; check_report reads it to inspect
// the files the page left behind.
stdfs::path g_config_home;

class RecordingDesktop final : public DesktopServices {
 public:
  // Mutable because open_uri is const; it records every URI in call order instead of launching a
  // handler.
  mutable std::vector<std::string> opened;
  Status open_uri(const std::string& uri) const override {
    opened.push_back(uri);
    return {};
  }
};
// Shared with the opener plugin in main, so check_report sees exactly what reached the desktop.
std::shared_ptr<RecordingDesktop> g_desktop = std::make_shared<RecordingDesktop>();

// Runs inside the asset lookup when the page requests its report; being noreturn, it relies on
// finish() never returning.
[[noreturn]] void check_report(const json& r) {
  const std::map<std::string, std::string> why = {
      {"../x", "it leaves the configuration directory"},
      {"/etc/passwd", "absolute paths are not allowed"},
      {"sub/x", "it is outside the allowed file scope"},
  };
  for (const auto& [path, reason] : why) {
    // All four file commands must give the same refusal for a path, e.g. read of "/etc/passwd"
    // answers the absolute-path error.
    const json want = error_of("refused path \"" + path + "\": " + reason);
    for (const char* command : {"exists", "read", "write", "create"})
      expect(r["refused"][path][command] == want, std::string(command) + " " + path + " is refused",
             r["refused"][path][command]);
  }
  // Checks the disk as well as the answers: no file named x may exist directly in the scratch
  // configuration home.
  expect(!stdfs::exists(g_config_home / "x"), "nothing was written beside the configuration directory");
  expect(r["noBaseDir"] == error_of("refused path \"config.json\": the base directory must be \"AppConfig\""),
         "a path without base directory is refused", r["noBaseDir"]);
  expect(r["fileUrl"] == error_of("refused URL \"file:///etc/passwd\": it is outside the allowed URL scope"),
         "file:///etc/passwd is refused", r["fileUrl"]);
  expect(r["httpsUrl"] == value_of(nullptr), "an https URL is opened", r["httpsUrl"]);
  expect(g_desktop->opened == std::vector<std::string>{"https://example.com/download"},
         "only the admitted URL reached the default handler", json(g_desktop->opened));

  // One result per step in the listed order: the first exists is false, the three writing steps
  // answer null, and the last exists is true.
  const json saved =
      json::array({value_of(false), value_of(nullptr), value_of(nullptr), value_of(nullptr), value_of(true)});
  expect(r["save"] == saved, "the settings save: exists, mkdir, create, write, exists", r["save"]);
  // The read body is compared as base64 of these exact bytes, so any re-encoding of the non-ASCII
  // key or value fails the match.
  const std::string text = "{\"ui\":{\"\xE5\x90\x8D\":\"\xE4\xB8\xAD\"}}";
  expect(r["read"] == json{{"ok", true}, {"body", base64_encode(std::vector<std::uint8_t>(text.begin(), text.end()))}},
         "read_text_file answers the written bytes", r["read"]);

  // The autostart entry is expected under the scratch configuration home, and the final error
  // message names that full path.
  const stdfs::path entry = g_config_home / "autostart" / "veltrane.desktop";
  const json autostart =
      json::array({value_of(false), value_of(nullptr), value_of(true), value_of(nullptr), value_of(false),
                   error_of("start at login is not enabled: " + entry.string() + " does not exist")});
  expect(r["autostart"] == autostart, "start at login: enable, query and disable through the channel", r["autostart"]);

  finish();
}

class TestPageAssets final : public Assets {
 public:
  std::optional<std::vector<std::uint8_t>> get(std::string_view key) const override {
    // Report URLs are checked before anything is served, so a report ends the run inside this
    // call.
    if (auto report = page_report(key)) check_report(*report);
    if (key != "/index.html") return std::nullopt;
    return std::vector<std::uint8_t>(kPluginsPageHtml.begin(), kPluginsPageHtml.end());
  }
  void iter(const std::function<void(std::string_view, std::span<const std::uint8_t>)>&) const override {}
  std::vector<std::string_view> csp_hashes(std::string_view) const override { return {}; }
};

}  // namespace
}  // namespace veltrane::shell

int main() {
  using namespace veltrane;
  using namespace veltrane::shell;
  const char* config_home = std::getenv("XDG_CONFIG_HOME");
  // Both unset and empty are rejected, since the checks and the autostart entry depend on a real
  // scratch path.
  if (!config_home || !*config_home) {
    std::cout << "not ok - XDG_CONFIG_HOME must name a scratch directory\n";
    return 1;
  }
  g_config_home = config_home;
  start_watchdog();

  AppContext context = build_app_context();
  // Replaces the built context's assets so the shell loads the test page and its report requests
  // reach check_report.
  context.assets = std::make_unique<TestPageAssets>();
  Builder builder;
  builder.plugin(make_autostart_plugin()).plugin(make_fs_plugin()).plugin(make_opener_plugin(true, g_desktop));
  // A failed build prints its error and exits 1; otherwise results are judged only when the page
  // reports from inside run().
  auto built = builder.build(std::move(context), make_platform_backend());
  if (!built) {
    std::cout << "not ok - the shell cannot be built: " << built.error() << "\n";
    return 1;
  }
  built.value()->run();
}
