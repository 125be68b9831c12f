// URL opening ("plugin:opener|…").
#include "shell_scripts.hpp"
#include "plugins.hpp"
#include "scope.hpp"

namespace veltrane::shell {
namespace {

class OpenerPlugin final : public Plugin {
 public:
  OpenerPlugin(bool intercept_links, std::shared_ptr<const DesktopServices> services)
      : intercept_links_(intercept_links), services_(std::move(services)) {}

  std::string_view name() const override { return "opener"; }

  Reply invoke(const Invocation& call) override {
    if (call.command != "open_url")
      return fail("plugin:opener|" + std::string(call.command) + " is not supported by this shell");
    auto url = call.args.find("url");
    if (url == call.args.end() || !url->is_string()) return fail("missing the text argument \"url\"");
    const std::string text = url->get<std::string>();
    if (auto with = call.args.find("with"); with != call.args.end() && !with->is_null())
      return fail("cannot open \"" + text + "\": choosing the application is not supported");
    if (text.find('\0') != std::string::npos || !url_in_scope(call.admission, text))
      return fail("refused URL \"" + text + "\": it is outside the allowed URL scope");
    if (auto opened = services_->open_uri(text); !opened)
      return fail("cannot open \"" + text + "\": " + opened.error());
    return {};
  }

  std::optional<std::string> page_script() const override {
    if (!intercept_links_) return std::nullopt;
    return std::string(kLinkInterceptionJs);
  }

 private:
  bool intercept_links_;
  std::shared_ptr<const DesktopServices> services_;
};

}  // namespace

std::unique_ptr<Plugin> make_opener_plugin(bool intercept_links) {
  return make_opener_plugin(intercept_links, system_desktop_services());
}

std::unique_ptr<Plugin> make_opener_plugin(bool intercept_links, std::shared_ptr<const DesktopServices> services) {
  return std::make_unique<OpenerPlugin>(intercept_links, std::move(services));
}

}  // namespace veltrane::shell
