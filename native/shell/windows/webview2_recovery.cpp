// What the WebView2 view does when one of the runtime's processes fails (the rules are
// webview2_failures.cpp's): the page loaded again, or, after the browser process, the
// runtime's objects made again in the same window, each from the loop, never inside the
// runtime's event.
#include <windows.h>

#include <string>

#include "common/standard_error.hpp"
#include "windows/webview2_view.hpp"

namespace veltrane::shell::win32 {

// Dealt with from the queue: a recovery closes the controller whose event this is.
HRESULT WebView2View::on_process_failed(ICoreWebView2ProcessFailedEventArgs* args) {
  if (!args) return S_OK;
  const auto failure = read_process_failure(*args);
  if (!failure || recovery_for(failure->kind) == Recovery::none) return S_OK;
  queue_->post([this, open = std::weak_ptr<const char>(open_), failure = *failure] {
    if (!open.expired()) deal_with(failure);
  });
  return S_OK;
}

// A page that brings its process down again and again would never show: the process
// ends instead of leaving a window without a page. What fails while the view is being
// made again is part of that recovery; after the end, nothing counts.
void WebView2View::deal_with(const ProcessFailure& failure) {
  if (phase_ != Phase::ready) return;
  if (failure.kind == COREWEBVIEW2_PROCESS_FAILED_KIND_RENDER_PROCESS_UNRESPONSIVE && !hang_.report()) return;
  if (failures_.too_many())
    return give_up("the web view failed " + std::to_string(FailureCount::kLimit) +
                   " times within a minute; the last time " + describe(failure));
  if (recovery_for(failure.kind) == Recovery::remake)
    recover(failure);
  else
    reload(failure);
}

void WebView2View::reload(const ProcessFailure& failure) {
  hang_.reset();
  const HRESULT hr = view_ ? view_->Reload() : E_POINTER;
  if (FAILED(hr))
    give_up("the web view cannot recover after " + describe(failure) + ": " +
            failure_text("cannot load the page again", hr));
}

// The runtime has closed the web view for good. Its controller is closed; its environment
// is kept until it says its browser process is gone (a runtime updated meanwhile starts
// only once the old one has ended), for a few seconds at most; then a new environment and
// controller in the same window load the page, which builds its state from its files as
// at start-up.
void WebView2View::recover(const ProcessFailure& failure) {
  phase_ = Phase::recovering;
  recovering_from_ = failure;
  failed_attempts_ = 0;
  controller_retried_ = false;
  hang_.reset();
  release_view();
  if (browser_exited_) return remake();
  waiting_for_exit_ = true;
  sequence_.begin();
  queue_->post_after(timing_.exit_wait, [this, token = sequence_.token()] {
    if (token.current() && waiting_for_exit_) remake();
  });
}

void WebView2View::on_browser_exited(ICoreWebView2Environment* environment) {
  if (!environment_ || environment != environment_.get()) return;
  browser_exited_ = true;
  if (!waiting_for_exit_) return;
  queue_->post([this, token = sequence_.token()] {
    if (token.current() && waiting_for_exit_) remake();
  });
}

void WebView2View::remake() {
  waiting_for_exit_ = false;
  release_environment();
  sequence_.begin();
  if (auto begun = create_environment(); !begun) step_failed(Step::environment, begun.error(), E_FAIL);
}

// After a pause: a controller that failed is asked for once more from the same
// environment, unless the runtime said the environment cannot serve it
// (ERROR_INVALID_STATE); otherwise all is made anew from a new environment, which takes
// the runtime installed now.
void WebView2View::try_again(Step step, HRESULT hr, const std::string& error) {
  if (++failed_attempts_ >= kRecoveryAttempts)
    return give_up("the web view cannot recover after " + describe(*recovering_from_) + ": " + error);
  const bool same_environment =
      step == Step::controller && environment_ && !controller_retried_ && hr != HRESULT_FROM_WIN32(ERROR_INVALID_STATE);
  release_view();
  if (same_environment)
    controller_retried_ = true;
  else
    release_environment();
  sequence_.begin();
  queue_->post_after(timing_.retry_pause, [this, token = sequence_.token(), same_environment] {
    if (!token.current()) return;
    if (same_environment) return create_controller();
    remake();
  });
}

// One line, then the loop ends with the status of every fatal failure of the shell.
void WebView2View::give_up(const std::string& why) {
  if (phase_ == Phase::failed) return;
  phase_ = Phase::failed;
  sequence_.abandon();
  waiting_for_exit_ = false;
  write_standard_error(why + "\n");
  PostQuitMessage(101);
}

}  // namespace veltrane::shell::win32
