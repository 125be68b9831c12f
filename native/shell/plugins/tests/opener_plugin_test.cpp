#include <gtest/gtest.h>

#include "test_support.hpp"

namespace veltrane::shell::testing {
namespace {

class OpenerPluginTest : public ::testing::Test {
 protected:
  Reply open(const nlohmann::json& url) { return call(*plugin, "open_url", {{"url", url}}, &scope); }

  ScopeGrant scope = opener_global_scope();
  std::shared_ptr<FakeDesktop> desktop = std::make_shared<FakeDesktop>();
  std::unique_ptr<Plugin> plugin = make_opener_plugin(true, desktop);
};

TEST_F(OpenerPluginTest, OpensOnlyUrlsThatTheScopeAdmits) {
  const std::vector<std::string> admitted = {
      "https://example.org/download?v=2.3.0#top",
      "http://127.0.0.1:8787/",
      "mailto:someone@example.org",
      "tel:+86-10-1234",
  };
  for (const auto& url : admitted) {
    Reply r = open(url);
    EXPECT_TRUE(r.ok) << url << ": " << r.error;
  }
  EXPECT_EQ(desktop->opened, admitted);

  const std::vector<std::string> refused = {
      "file:///etc/passwd",
      "javascript:alert(1)",
      "ftp://example.org/",
      "HTTPS://example.org/",
      " https://example.org/",
      "data:text/html,x",
      "",
      std::string("https://a\0b", 11),
  };
  for (const auto& url : refused) {
    Reply r = open(url);
    EXPECT_FALSE(r.ok) << url;
    EXPECT_EQ(r.error.rfind("refused URL \"", 0), 0u) << r.error;
  }
  EXPECT_EQ(desktop->opened.size(), admitted.size());
  EXPECT_EQ(open("file:///etc/passwd").error,
            "refused URL \"file:///etc/passwd\": it is outside the allowed URL scope");
}

TEST_F(OpenerPluginTest, DeniedEntriesWinAndNoScopeAdmitsNothing) {
  scope.deny.push_back({{"url", "https://blocked.example/*"}});
  EXPECT_FALSE(open("https://blocked.example/x").ok);
  EXPECT_TRUE(open("https://other.example/x").ok);
  EXPECT_FALSE(call(*plugin, "open_url", {{"url", "https://other.example/x"}}, nullptr).ok);
}

TEST_F(OpenerPluginTest, ReportsBadArgumentsAndTheHandlersFailure) {
  EXPECT_EQ(open(42).error, "missing the text argument \"url\"");
  EXPECT_FALSE(call(*plugin, "open_url", {{"url", "https://x.example/"}, {"with", "firefox"}}, &scope).ok);
  EXPECT_TRUE(call(*plugin, "open_url", {{"url", "https://x.example/"}, {"with", nullptr}}, &scope).ok);
  desktop->open_error = "No application is registered as handling this file";
  EXPECT_EQ(open("mailto:a@b.example").error,
            "cannot open \"mailto:a@b.example\": No application is registered as handling this file");
  EXPECT_EQ(call(*plugin, "open_path", {{"path", "/etc"}}, &scope).error,
            "plugin:opener|open_path is not supported by this shell");
}

TEST(OpenerPluginScript, TheLinkInterceptionScriptOnlyWhenSwitchedOn) {
  auto on = make_opener_plugin(true, std::make_shared<FakeDesktop>());
  EXPECT_EQ(on->name(), "opener");
  ASSERT_TRUE(on->page_script());
  EXPECT_NE(on->page_script()->find("plugin:opener|open_url"), std::string::npos);
  EXPECT_FALSE(make_opener_plugin(false, std::make_shared<FakeDesktop>())->page_script());
}

}  // namespace
}  // namespace veltrane::shell::testing

namespace veltrane::shell::testing {
namespace {

// The GIO backend reports a URI nothing handles as an error instead of succeeding.
TEST(SystemDesktopServices, ReportsAUriWithoutHandler) {
  auto opened = system_desktop_services()->open_uri("veltrane-no-such-scheme:x");
  ASSERT_FALSE(opened);
  EXPECT_FALSE(opened.error().empty());
}

}  // namespace
}  // namespace veltrane::shell::testing
