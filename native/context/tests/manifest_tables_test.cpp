// The permission manifests as the product defines them, written out here independently of
// the data files in native/permissions: one row per manifest with its commands and its
// default members in order, the further permissions of "fs" and "opener", and the texts
// whose exact bytes are fixed. Each built manifest must equal what these rows make, entry
// by entry, so a renamed command, a reordered default set or an edited description in a
// data file fails here. (The dump comparison in manifests_test.cpp checks only that the
// generated C++ says what the data files say.)

#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "veltrane/app_context.hpp"

namespace veltrane {
namespace {

using nlohmann::json;
using Words = std::vector<std::string>;

// Splits on any whitespace through stream extraction, so rows can be written as one spaced string.
// Runs of spaces and newlines collapse, and an empty string gives an empty list, as in the "core"
// row's commands.
Words words(std::string_view text) {
  Words out;
  std::istringstream in{std::string(text)};
  for (std::string w; in >> w;) out.push_back(w);
  return out;
}

const ManifestTable& table() {
  // The function-local static builds the context once, on the first call, and every test in this
  // file reads that one table. The returned reference stays valid for the rest of the program.
  static const AppContext ctx = build_app_context();
  return ctx.access.manifests();
}

// Default description shared by every core:* row except "core" itself.
constexpr const char* kPluginDefault = "Default permissions for the plugin.";

// These texts keep their exact newlines and trailing blank lines. FixedTextsHaveTheirByteLengths
// pins their sizes.
const char* const kAutostartDefault =
    "This permission set configures if your\napplication can enable or disable auto\nstarting the application on "
    "boot.\n\n#### Granted Permissions\n\nIt allows all to check, enable and\ndisable the automatic start on boot.\n\n";
const char* const kCoreDefault =
    "Default core plugins set which includes:\n- 'core:path:default'\n- 'core:event:default'\n"
    "- 'core:window:default'\n- 'core:webview:default'\n- 'core:app:default'\n- 'core:image:default'\n"
    "- 'core:resources:default'\n- 'core:menu:default'\n- 'core:tray:default'\n";
const char* const kOpenerDefault =
    "This permission set allows opening `mailto:`, `tel:`, `https://` and `http://` urls using their default "
    "application\nas well as reveal file in directories using default file explorer";

// One manifest. Its commands are bare names, each of which becomes an allow-/deny- pair in
// expected_permissions. The table is compared with its default members as an ordered list.
struct ManifestRow {
  const char* key;
  const char* commands;             // in order
  const char* default_members;      // in order
  const char* default_description;  // nullptr: only partly fixed (see the fs test)
};

// Rows must appear in the order the built table iterates its keys, because the first test compares
// the two key lists as sequences.
const ManifestRow kManifests[] = {
    {"autostart", "disable enable is_enabled", "allow-enable allow-disable allow-is-enabled", kAutostartDefault},
    {"core", "",
     "core:path:default core:event:default core:window:default core:webview:default core:app:default "
     "core:image:default core:resources:default core:menu:default core:tray:default",
     kCoreDefault},
    {"core:app", "app_hide app_show default_window_icon name set_app_theme shell_version version",
     "allow-version allow-name allow-shell-version", kPluginDefault},
    {"core:event", "emit emit_to listen unlisten", "allow-listen allow-unlisten allow-emit allow-emit-to",
     kPluginDefault},
    {"core:image", "from_bytes from_path new rgba size",
     "allow-new allow-from-bytes allow-from-path allow-rgba allow-size", kPluginDefault},
    {"core:menu",
     "append create_default get insert is_checked is_enabled items new popup prepend remove remove_at "
     "set_accelerator set_as_app_menu set_as_help_menu_for_nsapp set_as_window_menu set_as_windows_menu_for_nsapp "
     "set_checked set_enabled set_icon set_text text",
     "allow-new allow-append allow-prepend allow-insert allow-remove allow-remove-at allow-items allow-get "
     "allow-popup allow-create-default allow-set-as-app-menu allow-set-as-window-menu allow-text allow-set-text "
     "allow-is-enabled allow-set-enabled allow-set-accelerator allow-set-as-windows-menu-for-nsapp "
     "allow-set-as-help-menu-for-nsapp allow-is-checked allow-set-checked allow-set-icon",
     kPluginDefault},
    {"core:path", "basename dirname extname is_absolute join normalize resolve resolve_directory",
     "allow-resolve-directory allow-resolve allow-normalize allow-join allow-dirname allow-extname allow-basename "
     "allow-is-absolute",
     kPluginDefault},
    {"core:resources", "close", "allow-close", kPluginDefault},
    {"core:tray",
     "get_by_id new remove_by_id set_icon set_icon_as_template set_menu set_show_menu_on_left_click "
     "set_temp_dir_path set_title set_tooltip set_visible",
     "allow-new allow-get-by-id allow-remove-by-id allow-set-icon allow-set-menu allow-set-tooltip allow-set-title "
     "allow-set-visible allow-set-temp-dir-path allow-set-icon-as-template allow-set-show-menu-on-left-click",
     kPluginDefault},
    {"core:webview",
     "clear_all_browsing_data create_webview create_webview_window get_all_webviews internal_toggle_devtools print "
     "reparent set_webview_background_color set_webview_focus set_webview_position set_webview_size "
     "set_webview_zoom webview_close webview_hide webview_position webview_show webview_size",
     "allow-get-all-webviews allow-webview-position allow-webview-size allow-internal-toggle-devtools", kPluginDefault},
    {"core:window",
     "available_monitors center close create current_monitor cursor_position destroy get_all_windows hide "
     "inner_position inner_size internal_toggle_maximize is_closable is_decorated is_enabled is_focused "
     "is_fullscreen is_maximizable is_maximized is_minimizable is_minimized is_resizable is_visible maximize "
     "minimize monitor_from_point outer_position outer_size primary_monitor request_user_attention scale_factor "
     "set_always_on_bottom set_always_on_top set_background_color set_badge_count set_badge_label set_closable "
     "set_content_protected set_cursor_grab set_cursor_icon set_cursor_position set_cursor_visible "
     "set_decorations set_effects set_enabled set_focus set_fullscreen set_icon set_ignore_cursor_events "
     "set_max_size set_maximizable set_min_size set_minimizable set_overlay_icon set_position set_progress_bar "
     "set_resizable set_shadow set_size set_size_constraints set_skip_taskbar set_theme set_title "
     "set_title_bar_style set_visible_on_all_workspaces show start_dragging start_resize_dragging theme title "
     "toggle_maximize unmaximize unminimize",
     "allow-get-all-windows allow-scale-factor allow-inner-position allow-outer-position allow-inner-size "
     "allow-outer-size allow-is-fullscreen allow-is-minimized allow-is-maximized allow-is-focused "
     "allow-is-decorated allow-is-resizable allow-is-maximizable allow-is-minimizable allow-is-closable "
     "allow-is-visible allow-is-enabled allow-title allow-current-monitor allow-primary-monitor "
     "allow-monitor-from-point allow-available-monitors allow-cursor-position allow-theme "
     "allow-internal-toggle-maximize",
     kPluginDefault},
    {"fs",
     "copy_file create exists fstat ftruncate lstat mkdir open read read_dir read_file read_text_file "
     "read_text_file_lines read_text_file_lines_next remove rename seek size stat truncate unwatch watch write "
     "write_file write_text_file",
     "create-app-specific-dirs read-app-specific-dirs-recursive deny-default", nullptr},
    {"opener", "open_path open_url reveal_item_in_dir", "allow-open-url allow-reveal-item-in-dir allow-default-urls",
     kOpenerDefault},
};

// The permissions of "fs" beside its command pairs, other than the directory scopes.
struct FurtherPermission {
  const char* identifier;
  // Space-separated words placed in commands_allow in this order. They may include scope
  // identifiers, as "scope-app-index" does, and an empty string gives an empty list.
  const char* allow;
  const char* description;
};

// Tail shared by both deny-webview-data texts, appended after the folder sentence.
const char* const kWebviewDataTail =
    " as the webview data and configuration values are stored here.\nAllowing access can lead to sensitive "
    "information disclosure and should be well considered.";
// kFsFurther stores c_str() of these strings. They must stay defined above it, because dynamic
// initialization within one file runs in order of definition.
const std::string kDenyWebviewLinux =
    "This denies read access to the\n`$APPLOCALDATA` folder on linux" + std::string(kWebviewDataTail);
const std::string kDenyWebviewWindows =
    "This denies read access to the\n`$APPLOCALDATA/EBWebView` folder on windows" + std::string(kWebviewDataTail);

// The deny-webview-data entries have no allow words. Their scope_deny is taken from the built
// manifest in EachManifestEqualsItsRow.
const FurtherPermission kFsFurther[] = {
    {"create-app-specific-dirs", "mkdir scope-app-index",
     "This permissions allows to create the application specific directories.\n"},
    {"deny-webview-data-linux", "", kDenyWebviewLinux.c_str()},
    {"deny-webview-data-windows", "", kDenyWebviewWindows.c_str()},
    {"read-all",
     "read_dir read_file read open read_text_file read_text_file_lines read_text_file_lines_next seek stat lstat "
     "fstat exists watch unwatch",
     "This enables all read related commands without any pre-configured accessible paths."},
    {"read-app-specific-dirs-recursive",
     "read_dir read_file read_text_file read_text_file_lines read_text_file_lines_next exists scope-app-recursive",
     "This permission allows recursive read functionality on the application\nspecific base directories. \n"},
    {"read-dirs", "read_dir stat lstat fstat exists",
     "This enables directory read and file metadata related commands without any pre-configured accessible paths."},
    {"read-files",
     "read_file read open read_text_file read_text_file_lines read_text_file_lines_next seek stat lstat fstat exists",
     "This enables file read related commands without any pre-configured accessible paths."},
    {"read-meta", "read_dir stat lstat fstat exists size",
     "This enables all index or metadata related commands without any pre-configured accessible paths."},
    {"scope", "", "An empty permission you can use to modify the global scope."},
    {"write-all", "mkdir create copy_file remove rename truncate ftruncate write write_file write_text_file",
     "This enables all write related commands without any pre-configured accessible paths."},
    {"write-files", "create copy_file remove rename truncate ftruncate write write_file write_text_file",
     "This enables all file write related commands without any pre-configured accessible paths."},
};

// The stems of the directory scopes and sets; "app" stands for these five folders.
const Words kDirectoryStems = words(
    "app appcache appconfig appdata applocaldata applog audio cache config data desktop document download exe "
    "font home localdata log picture public resource runtime temp template video");
// The five folders the "app" stem expands to. Their order fixes the order of that stem's scope
// entries.
const Words kAppFolders = words("$APPCONFIG $APPDATA $APPLOCALDATA $APPCACHE $APPLOG");

// The shared paragraph of the fs schema's two long descriptions.
std::string variables_paragraph() {
  // Builds a backticked, comma-separated list ending in a period, for example "`$AUDIO`, `$CACHE`,
  // …, `$APPLOG`.".
  std::string p = "The pattern can start with a variable that resolves to a system base directory. The variables are: ";
  const Words vars = words(
      "$AUDIO $CACHE $CONFIG $DATA $LOCALDATA $DESKTOP $DOCUMENT $DOWNLOAD $EXE $FONT $HOME $PICTURE $PUBLIC "
      "$RUNTIME $TEMPLATE $VIDEO $RESOURCE $APP $LOG $TEMP $APPCONFIG $APPDATA $APPLOCALDATA $APPCACHE $APPLOG");
  // Only the first variable gets no leading ", ".
  for (std::size_t i = 0; i < vars.size(); ++i) p += (i ? ", `" : "`") + vars[i] + "`";
  return p + ".";
}

// Turns a command name into its identifier form, so "remove_at" becomes "remove-at".
std::string hyphens(std::string s) {
  for (char& c : s) c = c == '_' ? '-' : c;
  return s;
}

std::string upper(std::string s) {
  // The cast to unsigned char keeps std::toupper from receiving a negative char, which is
  // undefined for non-ASCII bytes. For example, "appconfig" becomes "APPCONFIG".
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// The scope lists and the remaining fields stay as a default-constructed PermissionEntry leaves
// them, which the command pairs rely on.
PermissionEntry entry(std::string id, std::string description, Words allow = {}, Words deny = {}) {
  PermissionEntry e;
  e.identifier = std::move(id);
  e.description = std::move(description);
  e.commands_allow = std::move(allow);
  e.commands_deny = std::move(deny);
  return e;
}

// Wraps each pattern as {"path": pattern}, the single-member object form of the fs scope entries.
std::vector<json> paths(const Words& patterns) {
  std::vector<json> out;
  for (const auto& p : patterns) out.push_back({{"path", p}});
  return out;
}

// Every permission the row's manifest should hold, by identifier.
std::map<std::string, PermissionEntry> expected_permissions(const ManifestRow& row) {
  // Every command first yields a pair. For example, "is_enabled" gives "allow-is-enabled" with
  // commands_allow {"is_enabled"} and "deny-is-enabled" with commands_deny {"is_enabled"}, each
  // with its fixed sentence.
  std::map<std::string, PermissionEntry> out;
  for (const std::string& c : words(row.commands)) {
    out["allow-" + hyphens(c)] =
        entry("allow-" + hyphens(c), "Enables the " + c + " command without any pre-configured scope.", {c});
    out["deny-" + hyphens(c)] =
        entry("deny-" + hyphens(c), "Denies the " + c + " command without any pre-configured scope.", {}, {c});
  }
  if (std::string_view(row.key) == "fs") {
    // These two overwrite lists the generic loop already filled, so they must run after it.
    // allow-write-file then also allows open and write, while deny-write-file still denies only
    // write_file.
    out["allow-read-text-file-lines"].commands_allow = words("read_text_file_lines read_text_file_lines_next");
    out["allow-write-file"].commands_allow = words("write_file open write");
    // Adds the eleven further permissions, keyed by identifier, after the command pairs.
    for (const auto& f : kFsFurther) out[f.identifier] = entry(f.identifier, f.description, words(f.allow));
    for (const std::string& stem : kDirectoryStems) {
      const bool app = stem == "app";
      const std::string var = "$" + upper(stem);
      const std::string where = app ? "the application folders" : "the `" + var + "` folder";
      Words top, index, recursive;
      for (const std::string& v : app ? kAppFolders : Words{var}) {
        top.insert(top.end(), {v, v + "/*"});
        index.push_back(v);
        recursive.insert(recursive.end(), {v, v + "/**"});
      }
      // Captures out by reference and copies the finished entry into it. The entry keeps an empty
      // description-free scope_deny and no commands.
      auto scope = [&](std::string id, std::string description, const Words& patterns) {
        PermissionEntry e = entry(id, std::move(description));
        e.scope_allow = paths(patterns);
        out[id] = e;
      };
      scope("scope-" + stem,
            "This scope permits access to all files and list content of top level directories in " + where + ".", top);
      scope("scope-" + stem + "-index",
            app ? std::string("This scope permits to list all files and folders in the application directories.")
                : "This scope permits to list all files and folders in the `" + var + "`folder.",
            index);
      scope("scope-" + stem + "-recursive",
            "This scope permits recursive access to the complete " +
                (app ? "application folders" : "`" + var + "` folder") + ", including sub directories and files.",
            recursive);
    }
  }
  // The opener adds one entry holding only URL scopes, in the order mailto, tel, http, https.
  if (std::string_view(row.key) == "opener") {
    PermissionEntry urls =
        entry("allow-default-urls",
              "This enables opening `mailto:`, `tel:`, `https://` and `http://` urls using their default application.");
    urls.scope_allow =
        std::vector<json>{{{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
    out[urls.identifier] = urls;
  }
  return out;
}

// Collects keys in the container's own iteration order, so comparing two results checks order as
// well as membership.
Words keys_of(const auto& map) {
  Words out;
  for (const auto& [key, value] : map) out.push_back(key);
  return out;
}

TEST(ManifestTables, EachManifestEqualsItsRow) {
  // The built table must hold exactly the rows' keys, in the rows' order.
  ASSERT_EQ(keys_of(table()), [] {
    Words keys;
    for (const auto& row : kManifests) keys.push_back(row.key);
    return keys;
  }());
  for (const ManifestRow& row : kManifests) {
    SCOPED_TRACE(row.key);
    const PermissionManifest& m = table().at(row.key);
    ASSERT_TRUE(m.default_permission.has_value());
    EXPECT_EQ(m.default_permission->identifier, "default");
    // Compared as vectors, so a reordered default set fails even when its members are the same.
    EXPECT_EQ(m.default_permission->permissions, words(row.default_members));
    if (row.default_description) {
      EXPECT_EQ(m.default_permission->description, row.default_description);
    }

    const auto want = expected_permissions(row);
    // Key sets are compared first, so a missing or extra identifier is reported once. The ASSERT
    // also keeps at(id) below from throwing.
    ASSERT_EQ(keys_of(m.permissions), keys_of(want));
    for (const auto& [id, expected] : want) {
      // A copy, so that scope_deny can be replaced with the built value without touching the
      // expected map.
      PermissionEntry e = expected;
      // Which entries keep the web view's data folder from the page is ours to choose.
      if (id.starts_with("deny-webview-data-")) e.scope_deny = m.permissions.at(id).scope_deny;
      // Compares whole entries. The message shows the built description, or "(none)" when it is
      // absent.
      EXPECT_EQ(m.permissions.at(id), e) << id << ": " << m.permissions.at(id).description.value_or("(none)");
    }
  }
}

// Texts whose lengths are fixed in bytes: the rows above spell them out, and these figures
// keep a typo in a row from going unnoticed.
TEST(ManifestTables, FixedTextsHaveTheirByteLengths) {
  EXPECT_EQ(std::string(kAutostartDefault).size(), 212u);
  EXPECT_EQ(std::string(kCoreDefault).size(), 250u);
  // Returns npos for an unknown identifier, so a renamed row fails the comparison instead of
  // reading nothing.
  auto further = [](std::string_view id) {
    for (const auto& f : kFsFurther)
      if (id == f.identifier) return std::string(f.description).size();
    return std::string::npos;
  };
  EXPECT_EQ(further("create-app-specific-dirs"), 72u);
  EXPECT_EQ(further("read-app-specific-dirs-recursive"), 99u);
  EXPECT_EQ(further("deny-webview-data-linux"), 216u);
  EXPECT_EQ(further("deny-webview-data-windows"), 228u);
  // anyOf[0] is the string form and anyOf[1] is the object form, as built in
  // FsSetsDefaultTextAndSchema. Their texts differ by the 23 bytes of " FS scope path pattern.",
  // which is why 470 and 447 differ by 23.
  const json& schema = *table().at("fs").global_scope_schema;
  EXPECT_EQ(schema.at("anyOf").at(0).at("description").get<std::string>().size(), 470u);
  EXPECT_EQ(schema.at("anyOf").at(1).at("properties").at("path").at("description").get<std::string>().size(), 447u);
}

// Each of the 25 stems yields six sets, and deny-default makes 151.
TEST(ManifestTables, FsSetsDefaultTextAndSchema) {
  const PermissionManifest& fs = table().at("fs");
  std::map<std::string, PermissionSetEntry> want;
  for (const std::string& d : kDirectoryStems) {
    // "app" gives "application folders"; "appcache" gives "`$APPCACHE` folder".
    const std::string x = d == "app" ? "application folders" : "`$" + upper(d) + "` folder";
    const std::string scope = "scope-" + d;
    // The set identifier joins "allow-", the stem and the suffix, for example
    // "allow-cache-read-recursive".
    auto set = [&](std::string suffix, std::string description, Words members) {
      const std::string id = "allow-" + d + suffix;
      want[id] = PermissionSetEntry{id, std::move(description), std::move(members)};
    };
    set("-meta",
        "This allows non-recursive read access to metadata of the " + x + ", including file listing and statistics.",
        {"read-meta", scope + "-index"});
    set("-meta-recursive",
        "This allows full recursive read access to metadata of the " + x + ", including file listing and statistics.",
        {"read-meta", scope + "-recursive"});
    set("-read", "This allows non-recursive read access to the " + x + ".", {"read-all", scope});
    set("-read-recursive",
        "This allows full recursive read access to the complete " + x + ", files and subdirectories.",
        {"read-all", scope + "-recursive"});
    set("-write", "This allows non-recursive write access to the " + x + ".", {"write-all", scope});
    set("-write-recursive",
        "This allows full recursive write access to the complete " + x + ", files and subdirectories.",
        {"write-all", scope + "-recursive"});
  }
  ASSERT_EQ(fs.permission_sets.count("deny-default"), 1u);
  const PermissionSetEntry& deny_default = fs.permission_sets.at("deny-default");
  want["deny-default"] = {
      "deny-default", deny_default.description, {"deny-webview-data-linux", "deny-webview-data-windows"}};
  EXPECT_FALSE(deny_default.description.empty());
  // The ASSERT on the key lists keeps at(id) in the loop below from throwing.
  ASSERT_EQ(keys_of(fs.permission_sets), keys_of(want));
  for (const auto& [id, set] : want) EXPECT_EQ(fs.permission_sets.at(id), set) << id;

  // The default text's wording is ours past its first sentence; its sentence and headings are not.
  const std::string& text = fs.default_permission->description;
  EXPECT_TRUE(
      text.starts_with("This set of permissions describes the what kind of\nfile system access the `fs` "
                       "plugin has enabled or denied by default.\n"))
      << text;
  const std::size_t granted = text.find("\n#### Granted Permissions\n");
  const std::size_t denied = text.find("\n#### Denied Permissions\n");
  // Both headings must be present, with Granted before Denied. A missing heading makes find return
  // npos and fails the check.
  EXPECT_TRUE(granted != std::string::npos && denied != std::string::npos && granted < denied) << text;
  EXPECT_TRUE(text.ends_with("\n#### Included permissions within this default permission set:\n")) << text;

  const std::string p = variables_paragraph();
  const json string_form = {
      {"description",
       "A path that can be accessed by the webview when using the fs APIs. FS scope path pattern.\n\n" + p},
      {"type", "string"}};
  const json object_form = {
      {"properties",
       {{"path",
         {{"description", "A path that can be accessed by the webview when using the fs APIs.\n\n" + p},
          {"type", "string"}}}}},
      {"required", {"path"}},
      {"type", "object"}};
  // nlohmann::json objects compare by content, not by insertion order, so the key order of these
  // literals does not matter.
  EXPECT_EQ(*fs.global_scope_schema, (json{{"$schema", "http://json-schema.org/draft-07/schema#"},
                                           {"anyOf", {string_form, object_form}},
                                           {"description", "FS scope entry."},
                                           {"title", "FsScopeEntry"}}));
}

TEST(ManifestTables, OpenerSchema) {
  const json& schema = *table().at("opener").global_scope_schema;
  // The URL text's last two examples name hosts and paths of our choosing; its shape is fixed.
  const std::string url_text = schema.at("anyOf").at(0).at("properties").at("url").at("description").get<std::string>();
  Words paragraphs;
  // Splits on "\n\n". When no separator remains, substr(start, npos - start) takes the rest and
  // the loop ends, so "a\n\nb" gives {"a", "b"}.
  for (std::size_t start = 0;;) {
    const std::size_t end = url_text.find("\n\n", start);
    paragraphs.push_back(url_text.substr(start, end - start));
    if (end == std::string::npos) break;
    start = end + 2;
  }
  // Exactly six paragraphs: four fixed texts and two examples checked only by shape.
  ASSERT_EQ(paragraphs.size(), 6u) << url_text;
  EXPECT_EQ(Words(paragraphs.begin(), paragraphs.begin() + 4),
            (Words{"A URL that can be opened by the webview when using the Opener APIs.",
                   "Wildcards can be used following the UNIX glob pattern.",
                   "Examples:", "- \"https://*\" : allows all HTTPS origin"}));
  EXPECT_TRUE(paragraphs[4].starts_with("- \"https://*.") && paragraphs[4].ends_with("\" path") &&
              paragraphs[4].find("\": allows any subdomain of \"") != std::string::npos &&
              paragraphs[4].find("\" with the \"") != std::string::npos)
      << paragraphs[4];
  EXPECT_TRUE(paragraphs[5].starts_with("- \"https://") && paragraphs[5].ends_with("\"") &&
              paragraphs[5].find("*\": allows access to any URLs that begins with \"https://") != std::string::npos)
      << paragraphs[5];

  // Builds one object form: a required member of type string plus an optional "app" member that
  // refers to the Application definition.
  auto form = [](const char* member, const char* app_text, const json& description) {
    return json{{"properties",
                 {{"app", {{"allOf", {{{"$ref", "#/definitions/Application"}}}}, {"description", app_text}}},
                  {member, {{"description", description}, {"type", "string"}}}}},
                {"required", {member}},
                {"type", "object"}};
  };
  const json application = {{"anyOf",
                             {{{"description", "Open in default application."}, {"type", "null"}},
                              {{"description", "If true, allow open with any application."}, {"type", "boolean"}},
                              {{"description", "Allow specific application to open with."}, {"type", "string"}}}},
                            {"description", "Opener scope application."}};
  const std::string path_text =
      "A path that can be opened by the webview when using the Opener APIs.\n\n" + variables_paragraph();
  // The URL text is taken from the schema itself, so this full comparison checks everything except
  // the two examples checked above.
  EXPECT_EQ(schema, (json{{"$schema", "http://json-schema.org/draft-07/schema#"},
                          {"anyOf",
                           {form("url", "An application to open this url with, for example: firefox.", url_text),
                            form("path", "An application to open this path with, for example: xdg-open.", path_text)}},
                          {"definitions", {{"Application", application}}},
                          {"description", "Opener scope entry."},
                          {"title", "OpenerScopeEntry"}}));
}

}  // namespace
}  // namespace veltrane
