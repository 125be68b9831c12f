#pragma once
// What the WebView2 view does when one of the runtime's processes fails: the page is
// loaded again, or the runtime's objects are made again, until failures come too often
// (webview2_failures.cpp).

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <optional>
#include <string>

#include "windows/webview2_sdk.hpp"

namespace veltrane::shell::win32 {

using FailureClock = std::function<std::chrono::steady_clock::time_point()>;

enum class Recovery {
  // Frames, helper and GPU processes: the runtime copes, the page is untouched.
  none,
  // The top document's render process is gone or hangs: the page is loaded again.
  reload,
  // The browser process is gone, and the web view with it: all is made again.
  remake,
};

struct ProcessFailure {
  COREWEBVIEW2_PROCESS_FAILED_KIND kind;
  // None from a runtime before ICoreWebView2ProcessFailedEventArgs2.
  std::optional<int> exit_code;
};

// None when the arguments cannot be read.
std::optional<ProcessFailure> read_process_failure(ICoreWebView2ProcessFailedEventArgs& args);
Recovery recovery_for(COREWEBVIEW2_PROCESS_FAILED_KIND kind);
// "its render process exited (exit code 0xC0000005)".
std::string describe(const ProcessFailure& failure);

// Failures worth a recovery, counted over the last minute.
class FailureCount {
 public:
  static constexpr int kLimit = 3;
  static constexpr std::chrono::minutes kPeriod{1};

  explicit FailureCount(FailureClock now) : now_(std::move(now)) {}
  // Counts one now; true when it makes kLimit within kPeriod.
  bool too_many();

 private:
  FailureClock now_;
  std::deque<std::chrono::steady_clock::time_point> times_;
};

}  // namespace veltrane::shell::win32
