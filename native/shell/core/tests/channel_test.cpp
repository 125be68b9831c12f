// The command channel without a platform: message checks, the access check and what it
// is told, dispatch to plugins and to the window commands, reply encoding.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/base64.hpp"
#include "core/channel.hpp"
#include "fakes.hpp"

namespace veltrane::shell {
namespace {

using nlohmann::json;
using testing::FakeWindow;

constexpr std::string_view kAppPage = "veltrane://localhost/index.html";

// Records its calls; answers with what the test put in `reply`.
class RecordingPlugin final : public Plugin {
 public:
  explicit RecordingPlugin(std::string name) : name_(std::move(name)) {}
  std::string_view name() const override { return name_; }
  Reply invoke(const Invocation& call) override {
    ++calls;
    command = std::string(call.command);
    args = call.args;
    body = call.body ? std::optional(*call.body) : std::nullopt;
    global_scope = call.admission.global_scope;
    if (throws) throw std::runtime_error("disk on fire");
    return reply;
  }
  int calls = 0;
  bool throws = false;
  std::string command;
  json args;
  std::optional<std::vector<std::uint8_t>> body;
  const ScopeGrant* global_scope = nullptr;
  Reply reply = Reply::of(nullptr);

 private:
  std::string name_;
};

struct Fixture {
  int checks = 0;
  std::string checked_key;
  CallContext seen{};
  std::string seen_url;
  std::optional<std::string> refusal;
  ScopeGrant scope;
  RecordingPlugin* plugin = nullptr;
  FakeWindow window{"main", 1.5};
  Channel channel;

  Fixture()
      : channel(
            [this](std::string_view key, const CallContext& c) -> Result<Admission> {
              ++checks;
              checked_key = std::string(key);
              seen = c;
              seen_url = std::string(c.url);
              if (refusal) return fail(*refusal);
              return Admission{nullptr, &scope};
            },
            AppInfo{"veltrane", "2.3.0"}, "veltrane://localhost") {
    auto p = std::make_unique<RecordingPlugin>("fs");
    plugin = p.get();
    EXPECT_TRUE(channel.add_plugin(std::move(p)).ok());
    channel.attach_window(window);
  }

  json raw(std::string_view message, std::string_view url = kAppPage) {
    return json::parse(channel.handle(message, Caller{"main", "main", url}));
  }
  json call(const json& message, std::string_view url = kAppPage) { return raw(message.dump(), url); }
};

TEST(Channel, MalformedMessagesFailBeforeTheAccessCheck) {
  struct Case {
    std::string message;
    std::string error;
  } cases[] = {
      {"", "malformed message: not JSON"},
      {"{\"cmd\":", "malformed message: not JSON"},
      {std::string("{\"cmd\":\"plugin:fs|exists\"}\0junk", 31), "malformed message: not JSON"},
      {"[1,2]", "malformed message: not a JSON object"},
      {"\"plugin:fs|exists\"", "malformed message: not a JSON object"},
      {"{}", "malformed message: no \"cmd\" text"},
      {R"({"cmd": 7})", "malformed message: no \"cmd\" text"},
      {R"({"cmd": "plugin:fs|exists", "args": [1]})", "malformed message: \"args\" is not an object"},
      {R"({"cmd": "plugin:fs|exists", "args": "x"})", "malformed message: \"args\" is not an object"},
      {R"({"cmd": "plugin:fs|write", "args": {}, "body": 12})", "malformed message: \"body\" is not Base64 text"},
      {R"({"cmd": "plugin:fs|write", "args": {}, "body": "a*b="})", "malformed message: \"body\" is not Base64 text"},
      {std::string(kMaxMessageBytes + 1, ' '), "message too large: 8388609 bytes (limit 8388608)"},
  };
  for (const auto& c : cases) {
    Fixture f;
    const json reply = f.raw(c.message);
    EXPECT_EQ(reply, (json{{"ok", false}, {"error", c.error}})) << c.message.substr(0, 60);
    EXPECT_EQ(f.checks, 0) << c.message.substr(0, 60);
    EXPECT_EQ(f.plugin->calls, 0);
  }
}

TEST(Channel, DeeplyNestedMessagesAreRefusedUnparsed) {
  auto nested = [](std::size_t depth) {
    return R"({"cmd":"plugin:fs|exists","args":{"a":)" + std::string(depth, '[') + std::string(depth, ']') + "}}";
  };
  Fixture f;
  EXPECT_EQ(f.raw(nested(1000000)), (json{{"ok", false}, {"error", "malformed message: nested too deeply"}}));
  EXPECT_EQ(f.plugin->calls, 0);
  // Brackets inside texts do not count.
  EXPECT_TRUE(
      f.raw(R"({"cmd":"plugin:fs|exists","args":{"a":")" + std::string(1000, '[') + R"(\"["}})")["ok"].get<bool>());
  EXPECT_TRUE(f.raw(nested(kMaxMessageDepth - 2))["ok"].get<bool>());
  EXPECT_EQ(f.plugin->calls, 2);
}

TEST(Channel, RefusedCallRunsNothingAndAnswersTheRefusalText) {
  Fixture f;
  f.refusal = "plugin:fs|remove not allowed on window \"main\"";
  const json reply = f.call(json{{"cmd", "plugin:fs|remove"}, {"args", {{"path", "x"}}}});
  EXPECT_EQ(reply, (json{{"ok", false}, {"error", *f.refusal}}));
  EXPECT_EQ(f.checked_key, "plugin:fs|remove");
  EXPECT_EQ(f.plugin->calls, 0);

  // The shell's own commands are checked the same way.
  const json w = f.call(json{{"cmd", "plugin:window|set_size"},
                             {"args", {{"value", {{"type", "Physical"}, {"width", 5}, {"height", 5}}}}}});
  EXPECT_FALSE(w["ok"].get<bool>());
  EXPECT_TRUE(f.window.sizes_set.empty());
}

TEST(Channel, LocalComesFromThePageAddressAlone) {
  struct Case {
    std::string_view url;
    bool local;
  } cases[] = {
      {"veltrane://localhost/index.html", true},
      {"veltrane://localhost/", true},
      {"veltrane://localhost", true},
      {"veltrane://localhost?x=1", true},
      {"veltrane://localhost.example.com/", false},
      {"veltrane://localhostx/", false},
      {"veltrane://user@localhost/", false},
      {"veltrane://localhost:8080/", false},
      {"http://localhost/index.html", false},
      {"https://example.com/veltrane://localhost/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) {
    Fixture f;
    // A message that claims to be local changes nothing.
    f.raw(R"({"cmd":"plugin:fs|exists","args":{"local":true,"url":"veltrane://localhost/"}})", c.url);
    ASSERT_EQ(f.checks, 1);
    EXPECT_EQ(f.seen.local, c.local) << c.url;
    EXPECT_EQ(f.seen_url, c.url);
    EXPECT_EQ(f.seen.window, "main");
    EXPECT_EQ(f.seen.webview, "main");
  }
}

TEST(Channel, AdmittedCallReachesItsPluginWithArgsBodyAndScope) {
  Fixture f;
  const std::string text = "{\"a\":\"\xE4\xBD\xA0\"}";
  const json reply = f.call(
      json{{"cmd", "plugin:fs|write_text_file"}, {"args", {{"path", "config.json"}}}, {"body", base64_encode(text)}});
  EXPECT_EQ(reply, (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(f.plugin->command, "write_text_file");
  EXPECT_EQ(f.plugin->args, (json{{"path", "config.json"}}));
  ASSERT_TRUE(f.plugin->body);
  EXPECT_EQ(std::string(f.plugin->body->begin(), f.plugin->body->end()), text);
  EXPECT_EQ(f.plugin->global_scope, &f.scope);

  // No args and no body: an empty object and a null body.
  f.raw(R"({"cmd":"plugin:fs|exists"})");
  EXPECT_EQ(f.plugin->args, json::object());
  EXPECT_FALSE(f.plugin->body);
}

TEST(Channel, RepliesAreEncodedAsTheContractSays) {
  Fixture f;
  const json msg{{"cmd", "plugin:fs|read_text_file"}, {"args", json::object()}};

  f.plugin->reply = Reply::bytes({0, 1, 2, 255});
  EXPECT_EQ(f.call(msg), (json{{"ok", true}, {"body", "AAEC/w=="}}));

  f.plugin->reply = Reply::of(json{{"n", 1}});
  EXPECT_EQ(f.call(msg), (json{{"ok", true}, {"value", {{"n", 1}}}}));

  // A text that is not UTF-8 still gives a parseable reply.
  f.plugin->reply = fail("failed to open file at path: \xff\xfe.json");
  const json bad = f.call(msg);
  EXPECT_FALSE(bad["ok"].get<bool>());
  EXPECT_NE(bad["error"].get<std::string>().find("failed to open file at path: "), std::string::npos);

  f.plugin->throws = true;
  EXPECT_EQ(f.call(msg), (json{{"ok", false}, {"error", "disk on fire"}}));
}

TEST(Channel, CommandsWithoutAnOwnerAnswerClearErrors) {
  Fixture f;
  struct Case {
    std::string cmd;
    std::string error;
  } cases[] = {
      {"plugin:nosuch|x", "unknown command: plugin:nosuch|x"},
      {"nosuch", "unknown command: nosuch"},
      {"plugin:menu|new", "command plugin:menu|new is not supported by this shell"},
      {"plugin:window|monitor_from_point", "command plugin:window|monitor_from_point is not supported by this shell"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(f.call(json{{"cmd", c.cmd}, {"args", json::object()}}), (json{{"ok", false}, {"error", c.error}}))
        << c.cmd;
  EXPECT_EQ(f.call(json{{"cmd", "plugin:app|version"}})["value"], "2.3.0");
}

TEST(Channel, PluginNamesAreUniqueAndCannotShadowBuiltIns) {
  Fixture f;
  const struct {
    const char* name;
    const char* error;
  } refused[] = {
      {"fs", "plugin fs is registered twice"},
      {"window", "plugin window shadows a built-in plugin"},
  };
  for (const auto& c : refused) {
    Status added = f.channel.add_plugin(std::make_unique<RecordingPlugin>(c.name));
    ASSERT_FALSE(added.ok()) << c.name;
    EXPECT_EQ(added.error(), c.error);
  }
  EXPECT_EQ(f.call(json{{"cmd", "plugin:fs|exists"}})["ok"], true);
  EXPECT_EQ(f.plugin->calls, 1);  // the first one still answers
  EXPECT_TRUE(f.channel.add_plugin(std::make_unique<RecordingPlugin>("opener")).ok());
}

json window_call(Fixture& f, std::string command, json args = json::object()) {
  return f.call(json{{"cmd", "plugin:window|" + command}, {"args", args}});
}

TEST(WindowCommands, SizesAndPositionsInLogicalPixelsAreScaledAndRounded) {
  Fixture f;  // scale 1.5
  EXPECT_EQ(window_call(f, "scale_factor", {{"label", "main"}})["value"], 1.5);
  EXPECT_EQ(window_call(f, "outer_size")["value"], (json{{"width", 260}, {"height", 800}}));

  EXPECT_TRUE(
      window_call(f, "set_size",
                  {{"label", "main"}, {"value", {{"type", "Logical"}, {"width", 260.4}, {"height", 300}}}})["ok"]
          .get<bool>());
  EXPECT_TRUE(
      window_call(f, "set_position", {{"value", {{"type", "Logical"}, {"x", 853.1}, {"y", -0.2}}}})["ok"].get<bool>());
  EXPECT_TRUE(window_call(f, "set_size", {{"value", {{"type", "Physical"}, {"width", 391}, {"height", 450.6}}}})["ok"]
                  .get<bool>());
  ASSERT_EQ(f.window.sizes_set.size(), 2u);
  EXPECT_EQ(f.window.sizes_set[0].width, 391);  // 260.4 * 1.5 = 390.6
  EXPECT_EQ(f.window.sizes_set[0].height, 450);
  EXPECT_EQ(f.window.sizes_set[1].height, 451);
  ASSERT_EQ(f.window.positions_set.size(), 1u);
  EXPECT_EQ(f.window.positions_set[0].x, 1280);  // 1279.65
  EXPECT_EQ(f.window.positions_set[0].y, 0);
}

TEST(WindowCommands, BadGeometryIsRefusedWithoutReachingTheWindow) {
  struct Case {
    std::string command;
    json args;
    std::string error;
  } cases[] = {
      {"set_size", json::object(), "invalid args: `value` must be an object"},
      {"set_size",
       {{"value", {{"type", "Pixels"}, {"width", 1}, {"height", 1}}}},
       "invalid args: `value.type` must be \"Logical\" or \"Physical\""},
      {"set_size",
       {{"value", {{"type", "Logical"}, {"width", "1"}, {"height", 1}}}},
       "invalid args: `value.width` and `value.height` must be numbers"},
      {"set_size", {{"value", {{"type", "Logical"}, {"width", 0}, {"height", 10}}}}, "invalid window size: 0x15"},
      {"set_size",
       {{"value", {{"type", "Logical"}, {"width", 1e300}, {"height", 10}}}},
       "invalid args: `value` is out of range"},
      {"set_size",
       {{"value", {{"type", "Logical"}, {"width", 10}, {"height", 1e300}}}},
       "invalid args: `value` is out of range"},
      {"set_position",
       {{"value", {{"type", "Physical"}, {"x", 1}, {"y", -1e300}}}},
       "invalid args: `value` is out of range"},
      {"set_position",
       {{"value", {{"type", "Physical"}, {"x", 1}}}},
       "invalid args: `value.x` and `value.y` must be numbers"},
      {"set_position", {{"value", {{"type", "Physical"}, {"x", 1}, {"y", 99999}}}}, "invalid window position: 1,99999"},
      {"outer_size", {{"label", "other"}}, "window not found: other"},
      {"outer_size", {{"label", 3}}, "invalid args: `label` must be a text"},
  };
  for (const auto& c : cases) {
    Fixture f;
    EXPECT_EQ(window_call(f, c.command, c.args), (json{{"ok", false}, {"error", c.error}})) << c.args.dump();
    EXPECT_TRUE(f.window.sizes_set.empty());
    EXPECT_TRUE(f.window.positions_set.empty());
  }
}

TEST(WindowCommands, DraggingAndMaximizeFromTheDragScript) {
  Fixture f;
  // The drag script sends no label: the calling window is meant.
  EXPECT_EQ(window_call(f, "start_dragging"), (json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(f.window.drags, 1);
  f.window.drag_fails = true;
  EXPECT_EQ(window_call(f, "start_dragging"), (json{{"ok", false}, {"error", "no press"}}));

  window_call(f, "internal_toggle_maximize");
  EXPECT_TRUE(window_call(f, "is_maximized")["value"].get<bool>());
  window_call(f, "internal_toggle_maximize");
  EXPECT_FALSE(window_call(f, "is_maximized")["value"].get<bool>());

  EXPECT_EQ(window_call(f, "get_all_windows")["value"], json::array({"main"}));
  EXPECT_EQ(window_call(f, "current_monitor")["value"]["workArea"]["size"], (json{{"width", 1280}, {"height", 770}}));
}

// The drag script's double click must not maximise a window made not maximizable; one
// that is maximised all the same (by the window manager) can still be restored.
TEST(WindowCommands, ToggleMaximizeLeavesAWindowThatCannotBeMaximizedAsItIs) {
  FakeWindow fixed("main", 1.0, WindowTraits{.maximizable = false});
  EXPECT_TRUE(fixed.toggle_maximize().ok());
  EXPECT_FALSE(fixed.maximized);
  fixed.maximized = true;
  EXPECT_TRUE(fixed.toggle_maximize().ok());
  EXPECT_FALSE(fixed.maximized);
}

TEST(WindowCommands, DetachedWindowIsNotFound) {
  Fixture f;
  f.channel.detach_window(f.window);
  EXPECT_EQ(window_call(f, "outer_size"), (json{{"ok", false}, {"error", "window not found: main"}}));
}

}  // namespace
}  // namespace veltrane::shell
