#include "windows/webview2_failures.hpp"

#include <cstdio>

namespace veltrane::shell::win32 {

std::optional<ProcessFailure> read_process_failure(ICoreWebView2ProcessFailedEventArgs& args) {
  ProcessFailure failure{};
  if (FAILED(args.get_ProcessFailedKind(&failure.kind))) return std::nullopt;
  // The exit code came with 1.0.818.41; an older runtime answers without it.
  int code = 0;
  auto args2 = Com<ICoreWebView2ProcessFailedEventArgs>::share(&args).as<ICoreWebView2ProcessFailedEventArgs2>();
  if (args2 && SUCCEEDED(args2->get_ExitCode(&code))) failure.exit_code = code;
  return failure;
}

Recovery recovery_for(COREWEBVIEW2_PROCESS_FAILED_KIND kind) {
  switch (kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      return Recovery::remake;
    // After an exit the runtime shows its error page in place of ours; a hang stays until
    // the page is loaded again.
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      return Recovery::reload;
    default:
      return Recovery::none;
  }
}

std::string describe(const ProcessFailure& failure) {
  std::string what;
  switch (failure.kind) {
    case COREWEBVIEW2_PROCESS_FAILED_KIND_BROWSER_PROCESS_EXITED:
      what = "its browser process exited";
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_EXITED:
      what = "its render process exited";
      break;
    case COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE:
      what = "its render process stopped responding";
      break;
    default:
      what = "one of its processes failed (kind " + std::to_string(static_cast<int>(failure.kind)) + ")";
  }
  if (!failure.exit_code) return what + " (no exit code)";
  // Small codes are the process's own; large ones are status values, read in hex.
  const auto code = static_cast<unsigned>(*failure.exit_code);
  char text[32];
  std::snprintf(text, sizeof text, code <= 0xFFFF ? "%u" : "0x%08X", code);
  return what + " (exit code " + text + ")";
}

bool FailureCount::too_many() {
  const auto now = now_();
  while (!times_.empty() && now - times_.front() >= kPeriod) times_.pop_front();
  times_.push_back(now);
  return static_cast<int>(times_.size()) >= kLimit;
}

bool HangWatch::report() {
  const auto now = now_();
  if (!first_ || now - *last_ > kGap) first_ = now;
  last_ = now;
  if (now - *first_ < kSpan) return false;
  first_.reset();
  return true;
}

}  // namespace veltrane::shell::win32
