#include <gtest/gtest.h>

#include <set>

#include "veltrane/app_context.hpp"

namespace veltrane {
namespace {

using nlohmann::json;

const AppContext& context() {
  static const AppContext ctx = build_app_context();
  return ctx;
}
const AccessControl& acl() { return context().access; }
const CapabilitySet& caps() { return acl().capabilities(); }

const CallContext kMain{"main", "main", true, "http://veltrane.localhost/index.html"};

std::string expect_refused(std::string_view key, const CallContext& caller = kMain) {
  auto r = acl().check(key, caller);
  if (r.ok()) {
    ADD_FAILURE() << key << " was admitted";
    return {};
  }
  return r.error();
}

TEST(CapabilitySet, GrantsAreLocalToMainWithoutScopeIds) {
  EXPECT_EQ(caps().allowed_commands.size(), 115u);
  std::size_t grants = 0, common = 0;
  for (const auto& [key, list] : caps().allowed_commands) {
    ASSERT_FALSE(list.empty()) << key;
    for (const CommandGrant& g : list) {
      ++grants;
      EXPECT_EQ(g.context.kind, ExecutionContext::Kind::Local) << key;
      ASSERT_EQ(g.windows.size(), 1u) << key;
      EXPECT_EQ(g.windows[0].source(), "main") << key;
      EXPECT_TRUE(g.webviews.empty()) << key;
      EXPECT_FALSE(g.scope_id.has_value()) << key;
    }
    auto parts = split_command_key(key);
    ASSERT_TRUE(parts) << key;
    std::string rule = "allow-" + std::string(parts->command);
    for (char& c : rule)
      if (c == '_') c = '-';
    if (list.size() == 1 && list[0].capability == "default" && list[0].permission == rule) ++common;
  }
  EXPECT_EQ(grants, 118u);
  EXPECT_EQ(common, 88u);
  EXPECT_TRUE(caps().denied_commands.empty());
  EXPECT_TRUE(caps().command_scopes.empty());
}

TEST(CapabilitySet, PrefixCounts) {
  std::map<std::string, std::size_t> per_plugin;
  for (const auto& [key, list] : caps().allowed_commands) ++per_plugin[std::string(split_command_key(key)->plugin)];
  EXPECT_EQ(per_plugin, (std::map<std::string, std::size_t>{{"app", 3},
                                                            {"autostart", 3},
                                                            {"event", 4},
                                                            {"fs", 24},
                                                            {"image", 5},
                                                            {"menu", 22},
                                                            {"opener", 2},
                                                            {"path", 8},
                                                            {"resources", 1},
                                                            {"tray", 11},
                                                            {"webview", 4},
                                                            {"window", 28}}));
}

TEST(CapabilitySet, GrantsThatBreakTheCommonForm) {
  for (const char* cmd : {"disable", "enable", "is_enabled"}) {
    const auto& list = caps().allowed_commands.at(std::string("plugin:autostart|") + cmd);
    ASSERT_EQ(list.size(), 2u) << cmd;
    EXPECT_EQ(list[0].capability, "default");
    EXPECT_EQ(list[1].capability, "desktop-capability");
    EXPECT_EQ(list[0].permission, list[1].permission);
  }
  EXPECT_EQ(caps().allowed_commands.at("plugin:autostart|is_enabled")[0].permission, "allow-is-enabled");
  const std::set<std::string> read = {"exists",
                                      "fstat",
                                      "lstat",
                                      "open",
                                      "read",
                                      "read_dir",
                                      "read_file",
                                      "read_text_file",
                                      "read_text_file_lines",
                                      "read_text_file_lines_next",
                                      "seek",
                                      "stat",
                                      "unwatch",
                                      "watch"};
  const std::set<std::string> write = {"copy_file", "create",   "ftruncate", "mkdir",      "remove",
                                       "rename",    "truncate", "write",     "write_file", "write_text_file"};
  std::size_t fs = 0;
  for (const auto& [key, list] : caps().allowed_commands) {
    auto parts = split_command_key(key);
    if (parts->plugin != "fs") continue;
    ++fs;
    std::string cmd(parts->command);
    ASSERT_EQ(list.size(), 1u) << key;
    EXPECT_EQ(list[0].permission, read.count(cmd) ? "read-all" : write.count(cmd) ? "write-all" : "?") << key;
  }
  EXPECT_EQ(fs, 24u);
  EXPECT_FALSE(caps().allowed_commands.count("plugin:fs|size"));
}

TEST(CapabilitySet, GlobalScopes) {
  ASSERT_EQ(caps().global_scopes.size(), 2u);
  const ScopeGrant& fs = caps().global_scopes.at("fs");
  const json dir = {{"path", "$APPCONFIG"}}, files = {{"path", "$APPCONFIG/*"}};
  EXPECT_EQ(fs.allow, (std::vector<json>{dir, files, dir, files}));
  EXPECT_TRUE(fs.deny.empty());
  const ScopeGrant& opener = caps().global_scopes.at("opener");
  std::vector<std::string> urls;
  for (const json& e : opener.allow) {
    ASSERT_EQ(e.size(), 1u);
    urls.push_back(e.at("url"));
  }
  EXPECT_EQ(urls, (std::vector<std::string>{"mailto:*", "tel:*", "http://*", "https://*"}));
  EXPECT_TRUE(opener.deny.empty());
}

TEST(AccessCheck, ThePagesCommandsAreAdmittedWithTheirPluginsScope) {
  struct Case {
    const char* key;
    const char* scope_plugin;  // nullptr: no global scope
  };
  const Case cases[] = {
      {"plugin:fs|exists", "fs"},
      {"plugin:fs|read_text_file", "fs"},
      {"plugin:fs|write_text_file", "fs"},
      {"plugin:fs|mkdir", "fs"},
      {"plugin:fs|create", "fs"},
      {"plugin:autostart|enable", nullptr},
      {"plugin:autostart|disable", nullptr},
      {"plugin:autostart|is_enabled", nullptr},
      {"plugin:opener|open_url", "opener"},
      {"plugin:window|scale_factor", nullptr},
      {"plugin:window|outer_size", nullptr},
      {"plugin:window|set_size", nullptr},
      {"plugin:window|set_position", nullptr},
      {"plugin:window|start_dragging", nullptr},
      {"plugin:window|internal_toggle_maximize", nullptr},
  };
  for (const auto& c : cases) {
    auto r = acl().check(c.key, kMain);
    ASSERT_TRUE(r.ok()) << c.key << ": " << r.error();
    const Admission& a = r.value();
    EXPECT_EQ(a.command_scope, nullptr) << c.key;
    EXPECT_EQ(a.global_scope, c.scope_plugin ? acl().global_scope(c.scope_plugin) : nullptr) << c.key;
  }
  // Every granted key is admitted for the main window's own page, from its web view or window label.
  for (const auto& [key, list] : caps().allowed_commands) {
    EXPECT_TRUE(acl().check(key, kMain).ok()) << key;
    EXPECT_TRUE(acl().check(key, {"main", "inner", true, ""}).ok()) << key;
  }
}

TEST(AccessCheck, CommandsOutsideTheGrantsAreRefusedNamingWhatWouldAllowThem) {
  struct Case {
    const char* key;
    std::vector<std::string> cited;      // must stand in the refusal
    std::vector<std::string> not_cited;  // must not
  };
  const Case cases[] = {
      {"plugin:window|close", {"plugin:window|close", "core:window:allow-close"}, {"deny-close", "core:resources"}},
      {"plugin:window|set_title", {"core:window:allow-set-title"}, {"allow-set-title-bar-style"}},
      {"plugin:window|hide", {"core:window:allow-hide"}, {}},
      {"plugin:opener|open_path", {"plugin:opener|open_path", "opener:allow-open-path"}, {"opener:default"}},
      {"plugin:fs|size", {"fs:allow-size", "fs:read-meta"}, {"fs:read-all"}},
      {"plugin:webview|set_webview_zoom", {"core:webview:allow-set-webview-zoom"}, {}},
      {"plugin:app|app_hide", {"core:app:allow-app-hide"}, {"core:app:default"}},
      {"plugin:window|frobnicate", {"plugin:window|frobnicate"}, {"allow-"}},
      {"plugin:nosuch|thing", {"nosuch"}, {}},
      {"window|close", {"window|close"}, {}},
      {"plugin:fs|", {}, {}},
  };
  for (const auto& c : cases) {
    std::string text = expect_refused(c.key);
    for (const auto& s : c.cited) EXPECT_NE(text.find(s), std::string::npos) << c.key << ": " << text;
    for (const auto& s : c.not_cited) EXPECT_EQ(text.find(s), std::string::npos) << c.key << ": " << text;
  }
  // A set that reaches the command is named too: read-meta reaches "size" through the meta sets.
  std::string size = expect_refused("plugin:fs|size");
  EXPECT_NE(size.find("fs:allow-appconfig-meta"), std::string::npos) << size;
}

TEST(AccessCheck, AGrantedCommandFromAnotherWindowOrARemotePageIsRefusedCitingEachGrant) {
  const CallContext other_window{"settings", "settings", true, ""};
  const CallContext remote{"main", "main", false, "https://evil.example/index.html"};
  for (const CallContext& caller : {other_window, remote}) {
    std::string text = expect_refused("plugin:window|set_size", caller);
    for (const char* s : {"plugin:window|set_size", "\"main\"", "local", "default", "allow-set-size"})
      EXPECT_NE(text.find(s), std::string::npos) << text;
  }
  std::string text = expect_refused("plugin:autostart|enable", other_window);
  EXPECT_NE(text.find("\"settings\""), std::string::npos) << text;
  auto first = text.find("capability: default");
  auto second = text.find("capability: desktop-capability");
  ASSERT_NE(first, std::string::npos) << text;
  ASSERT_NE(second, std::string::npos) << text;
  EXPECT_LT(first, second);
  std::size_t cited = 0;
  for (auto at = text.find("permission: allow-enable"); at != std::string::npos;
       at = text.find("permission: allow-enable", at + 1))
    ++cited;
  EXPECT_EQ(cited, 2u) << text;
  expect_refused("plugin:fs|read_text_file", remote);
  expect_refused("plugin:window|scale_factor", {"Main", "Main", true, ""});
  expect_refused("plugin:window|scale_factor", {"main2", "main2", true, ""});
}

// How the file-access plugin applies the "fs" scope: the variable stands for the
// configuration directory, and "*" stays inside it.
TEST(AccessCheck, FileScopeAdmitsTheDirectoryAndItsFilesOnly) {
  const std::string dir = "/home/user/.config/com.veltrane.app";
  auto admitted = [&](const std::string& path) {
    GlobOptions o;
    o.require_literal_separator = true;
    for (const json& entry : acl().global_scope("fs")->allow) {
      std::string pattern = entry.at("path");
      pattern.replace(0, std::string("$APPCONFIG").size(), GlobPattern::escape(dir));
      if (GlobPattern::compile(pattern).value().matches(path, o)) return true;
    }
    return false;
  };
  EXPECT_TRUE(admitted(dir));
  EXPECT_TRUE(admitted(dir + "/config.json"));
  EXPECT_TRUE(admitted(dir + "/backup.schedule.json"));
  EXPECT_FALSE(admitted(dir + "/sub/config.json"));
  EXPECT_FALSE(admitted("/home/user/.config/other/config.json"));
  EXPECT_FALSE(admitted("/home/user/.config/com.veltrane.app.bak/config.json"));

  auto url_admitted = [&](const std::string& url) {
    for (const json& entry : acl().global_scope("opener")->allow)
      if (GlobPattern::compile(entry.at("url").get<std::string>()).value().matches(url)) return true;
    return false;
  };
  EXPECT_TRUE(url_admitted("https://example.com/download"));
  EXPECT_TRUE(url_admitted("mailto:someone@example.com"));
  EXPECT_FALSE(url_admitted("file:///etc/passwd"));
  EXPECT_FALSE(url_admitted("javascript:alert(1)"));
}

// The check on a set of our own: a remote grant, a web-view grant and a denial.
TEST(AccessCheck, RemoteWebviewAndDeniedGrants) {
  auto glob = [](const char* s) { return GlobPattern::compile(s).value(); };
  auto make = [&](bool remote, const char* capability, const char* permission, const char* window, const char* webview,
                  std::optional<std::uint64_t> scope) {
    CommandGrant g;
    if (remote) {
      g.context.kind = ExecutionContext::Kind::Remote;
      g.context.url = glob("https://app.example/*");
    }
    g.capability = capability;
    g.permission = permission;
    if (window) g.windows.push_back(glob(window));
    if (webview) g.webviews.push_back(glob(webview));
    g.scope_id = scope;
    return g;
  };
  CapabilitySet set;
  set.allowed_commands["plugin:x|a"].push_back(make(true, "remote-cap", "allow-a", "w-*", nullptr, std::nullopt));
  set.allowed_commands["plugin:x|a"].push_back(make(false, "local-cap", "allow-a", nullptr, "panel", 7));
  set.allowed_commands["plugin:x|b"].push_back(make(false, "local-cap", "allow-b", "*", nullptr, std::nullopt));
  set.denied_commands["plugin:x|b"].push_back(make(false, "local-cap", "deny-b", "locked", nullptr, std::nullopt));
  set.command_scopes[7] = ScopeGrant{{json{{"path", "/p"}}}, {}};
  AccessControl a({}, std::move(set));

  EXPECT_TRUE(a.check("plugin:x|a", {"w-1", "w-1", false, "https://app.example/x"}).ok());
  EXPECT_FALSE(a.check("plugin:x|a", {"w-1", "w-1", false, "https://other.example/x"}).ok());
  EXPECT_FALSE(a.check("plugin:x|a", {"w-1", "w-1", true, ""}).ok());
  auto panel = a.check("plugin:x|a", {"any", "panel", true, ""});
  ASSERT_TRUE(panel.ok());
  ASSERT_NE(panel.value().command_scope, nullptr);
  EXPECT_EQ(panel.value().command_scope->allow.at(0).at("path"), "/p");
  EXPECT_TRUE(a.check("plugin:x|b", {"free", "free", true, ""}).ok());
  auto locked = a.check("plugin:x|b", {"locked", "locked", true, ""});
  ASSERT_FALSE(locked.ok());
  EXPECT_NE(locked.error().find("deny-b"), std::string::npos);
}

TEST(CommandKey, SplitsPluginAndCommand) {
  auto p = split_command_key("plugin:window|set_size");
  ASSERT_TRUE(p);
  EXPECT_EQ(p->plugin, "window");
  EXPECT_EQ(p->command, "set_size");
  for (const char* bad : {"", "plugin:", "plugin:|x", "plugin:x|", "plugin:x", "window|x", "Plugin:x|y"})
    EXPECT_FALSE(split_command_key(bad)) << bad;
  EXPECT_EQ(acl().manifest_key_of("plugin:window|close"), "core:window");
  EXPECT_EQ(acl().manifest_key_of("plugin:fs|exists"), "fs");
  EXPECT_EQ(acl().manifest_key_of("plugin:autostart|enable"), "autostart");
}

}  // namespace
}  // namespace veltrane
