#pragma once
// The platform behind the shell: its event loop, windows and web views. One backend per
// platform lives in its own folder and provides make_platform_backend().

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <veltrane/result.hpp>

namespace veltrane::shell {

class Shell;

class Backend {
 public:
  virtual ~Backend() = default;

  // Runs the event loop on the calling thread. On the loop's ready event the backend
  // creates the configured windows through `shell`. Answers the loop's exit code once
  // the last window is gone, or the error text when a window or its web view could not
  // be created.
  Result<int> run(Shell& shell) { return run_impl(shell); }

  // The running executable's full path, as the system reports it; nothing when the
  // system cannot tell.
  std::optional<std::filesystem::path> executable_path() const { return executable_path_impl(); }

  // The user's configuration folder (the parent of the application's own).
  std::filesystem::path user_config_dir() const { return user_config_dir_impl(); }

  // The application's own origin ("scheme://host"), under which this backend serves the
  // embedded page; calls from pages of this origin count as local.
  std::string app_origin() const { return app_origin_impl(); }

  // The script that defines the channel's entry point (window.__veltrane_ipc) over this
  // web view's own messaging; the shell injects it before every other script.
  std::string bridge_script() const { return bridge_script_impl(); }

 protected:
  virtual Result<int> run_impl(Shell& shell) = 0;
  virtual std::optional<std::filesystem::path> executable_path_impl() const = 0;
  virtual std::filesystem::path user_config_dir_impl() const = 0;
  virtual std::string app_origin_impl() const = 0;
  virtual std::string bridge_script_impl() const = 0;
};

// Defined by the platform's backend library.
std::unique_ptr<Backend> make_platform_backend();

// The running executable's full path as the system reports it, which the platform's
// executable_path_impl() answers; nothing when the system cannot tell. The backend
// library defines it in a file of its own, so that a test build can link its own in its
// place.
std::optional<std::filesystem::path> system_executable_path();

}  // namespace veltrane::shell
