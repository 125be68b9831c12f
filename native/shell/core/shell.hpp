#pragma once
// The shell: built from the registered plugins and the application context, it runs the
// platform's event loop, serves the embedded page and answers the command channel.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <veltrane/app_context.hpp>

#include "core/asset_server.hpp"
#include "core/backend.hpp"
#include "core/channel.hpp"
#include "core/plugin.hpp"

namespace veltrane::shell {

class Shell;

// A script the shell injects at document start in the top frame, by name: the shell's own
// (kBridgeScript, "drag-region"), "plugin:<name>" for a plugin's, "context:<n>" for those
// the application context brings.
struct PageScript {
  std::string name;
  std::string source;
  bool operator==(const PageScript&) const = default;
};

// The backend's bridge to the channel, which carries the window's channel key.
inline constexpr std::string_view kBridgeScript = "bridge";

class Builder {
 public:
  Builder() = default;
  // Registering only adds the plugin; its setup runs in build(), in registration order.
  Builder& plugin(std::unique_ptr<Plugin> plugin);

  // Takes the context over and sets the plugins up, on the given platform backend
  // (make_platform_backend() for the real one). The error text tells what failed (a
  // plugin whose setup threw, a plugin name given twice).
  Result<std::unique_ptr<Shell>> build(AppContext context, std::unique_ptr<Backend> backend);

 private:
  std::vector<std::unique_ptr<Plugin>> plugins_;
};

class Shell {
 public:
  // Runs the event loop and ends the process with its exit code; it never returns.
  // A window that cannot be created ends it with status 101 after
  // "Failed to setup app: <error>" on standard error.
  [[noreturn]] void run();

  Shell(const Shell&) = delete;
  Shell& operator=(const Shell&) = delete;

  // What the backend needs.
  const AppContext& context() const { return context_; }
  // The backend's own origin, the one the page is served under.
  std::string app_origin() const { return backend_->app_origin(); }
  AssetResponse serve(std::string_view request_path) const;
  std::string handle_message(std::string_view message, const Caller& caller) {
    return channel_.handle(message, caller);
  }
  // The scripts to inject, in order: the backend's bridge to the channel, the drag
  // regions, then the plugins' own and the context's.
  const std::vector<PageScript>& page_scripts() const { return page_scripts_; }
  Channel& channel() { return channel_; }

 private:
  friend class Builder;
  Shell(AppContext context, std::unique_ptr<Backend> backend);

  AppContext context_;
  std::unique_ptr<Backend> backend_;
  Channel channel_;
  std::vector<PageScript> page_scripts_;
};

// The plugins' environment for this context and platform.
PluginEnv plugin_env(const AppContext& context, const Backend& backend);

}  // namespace veltrane::shell
