#include "core/load_policy.hpp"

#include "core/origin.hpp"

namespace veltrane::shell {

WindowOrigins window_origins(std::string_view app_origin, const WindowSettings& settings) {
  WindowOrigins origins{std::string(app_origin), std::string(app_origin)};
  if (const auto* url = std::get_if<Url>(&settings.url)) origins.start = std::string(origin_of(url->to_string()));
  return origins;
}

std::string start_url(std::string_view app_origin, const WindowSettings& settings) {
  if (const auto* app = std::get_if<AppPath>(&settings.url)) return app_url(app_origin, app->path);
  return std::get<Url>(settings.url).to_string();
}

bool may_load(const WindowOrigins& origins, LoadTarget target, std::string_view uri) {
  switch (target) {
    case LoadTarget::top_document:
      // With a path: the shell's scripts go into "<origin>/*", and a document at the bare
      // origin ("veltrane://localhost?x=1") would run without them.
      return is_app_origin(uri, origins.start) && uri.size() > origins.start.size() && uri[origins.start.size()] == '/';
    case LoadTarget::frame:
      return is_app_origin(uri, origins.app) || uri == "about:blank" || uri == "about:srcdoc";
    case LoadTarget::new_window:
      return false;
  }
  return false;
}

}  // namespace veltrane::shell
