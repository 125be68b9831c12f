// What a window may load: decided once for every backend.

#include <gtest/gtest.h>

#include "core/load_policy.hpp"

namespace veltrane::shell {
namespace {

constexpr std::string_view kApp = "veltrane://localhost";

WindowSettings starting_at(const char* url) {
  WindowSettings s;
  if (url) s.url = parse_url(url).value();
  return s;
}

TEST(LoadPolicy, TheStartPagesOriginIsTheAppsOrTheConfiguredPages) {
  const struct {
    const char* url;  // none: the application's own page
    const char* start;
  } cases[] = {
      {nullptr, "veltrane://localhost"},
      {"http://127.0.0.1:8787/start.html?x=1#top", "http://127.0.0.1:8787"},
      {"HTTP://LocalHost:80/", "http://localhost"},
  };
  for (const auto& c : cases) {
    const WindowOrigins origins = window_origins(kApp, starting_at(c.url));
    EXPECT_EQ(origins.app, kApp) << c.start;
    EXPECT_EQ(origins.start, c.start);
  }
}

TEST(LoadPolicy, TheTopDocumentKeepsTheStartPagesOriginAndFramesAreTheApps) {
  using enum LoadTarget;
  struct Load {
    LoadTarget target;
    const char* uri;
    bool allowed;
  };
  const struct {
    const char* start_url;  // none: the application's own page
    std::vector<Load> loads;
  } cases[] = {
      {nullptr,
       {
           {top_document, "veltrane://localhost/index.html", true},
           {top_document, "veltrane://localhost", true},
           {top_document, "veltrane://localhost?reload=1", true},
           {top_document, "veltrane://localhost#top", true},
           {top_document, "veltrane://localhost.example.com/", false},
           {top_document, "veltrane://localhost:1420/", false},
           {top_document, "veltrane://user@localhost/", false},
           {top_document, "http://127.0.0.1:8787/start.html", false},
           {top_document, "about:blank", false},
           {top_document, "data:text/html,x", false},
           {top_document, "", false},
           {frame, "veltrane://localhost/frame.html", true},
           {frame, "about:blank", true},
           {frame, "about:srcdoc", true},
           {frame, "https://example.com/", false},
           {frame, "veltrane://localhost.example.com/", false},
           {frame, "data:text/html,x", false},
           {frame, "blob:veltrane://localhost/0c6c4e2e", false},
           {frame, "about:blankx", false},
           {new_window, "veltrane://localhost/index.html", false},
           {new_window, "https://example.com/", false},
       }},
      // A start page elsewhere: its origin exactly, and not the application's page.
      {"http://127.0.0.1:8787/start.html",
       {
           {top_document, "http://127.0.0.1:8787/next.html", true},
           {top_document, "http://127.0.0.1:8787", true},
           {top_document, "http://127.0.0.1:87870/", false},
           {top_document, "http://127.0.0.1/", false},
           {top_document, "http://127.0.0.10:8787/", false},
           {top_document, "https://127.0.0.1:8787/", false},
           {top_document, "veltrane://localhost/index.html", false},
           {frame, "veltrane://localhost/frame.html", true},
           {frame, "http://127.0.0.1:8787/frame.html", false},
           {new_window, "http://127.0.0.1:8787/next.html", false},
       }},
      {"http://localhost/start.html",
       {
           {top_document, "http://localhost/", true},
           {top_document, "http://localhost.example/", false},
           {top_document, "http://localhost:8080/", false},
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.start_url ? c.start_url : "the app's page");
    const WindowOrigins origins = window_origins(kApp, starting_at(c.start_url));
    for (const Load& load : c.loads)
      EXPECT_EQ(may_load(origins, load.target, load.uri), load.allowed)
          << "target " << static_cast<int>(load.target) << ": " << load.uri;
  }
}

}  // namespace
}  // namespace veltrane::shell
