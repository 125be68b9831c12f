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

// Reports that the top document's render process stopped responding. The runtime repeats
// them, about every 15 seconds, for as long as the process does not answer, also when the
// system is merely busy: only reports that have kept coming for kSpan call for loading
// the page again, which loses what the page had not saved. A renderer that missed two
// reports answered meanwhile, and its hang is over.
class HangWatch {
 public:
  static constexpr std::chrono::seconds kSpan{45};
  static constexpr std::chrono::seconds kGap{30};

  explicit HangWatch(FailureClock now) : now_(std::move(now)) {}
  // Counts a report now; true when the hang has lasted kSpan, which starts the watch again.
  bool report();
  void reset() { first_.reset(); }

 private:
  FailureClock now_;
  std::optional<std::chrono::steady_clock::time_point> first_, last_;
};

}  // namespace veltrane::shell::win32
