#pragma once
// How the WebView2 view makes the runtime's objects without waiting for them: each step
// starts the next from its completion, on the window's own message loop, as Microsoft's
// samples chain their completion handlers; and the work it leaves for later on that loop.
// Nothing here pumps messages.

#include <windows.h>

#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>

#include <veltrane/result.hpp>

#include "windows/webview2_sdk.hpp"

namespace veltrane::shell::win32 {

// Tasks run from the thread's message loop, after the current message or after a delay.
// Those left when the queue goes never run.
class TaskQueue {
 public:
  static Result<std::unique_ptr<TaskQueue>> create();
  ~TaskQueue();
  TaskQueue(const TaskQueue&) = delete;
  TaskQueue& operator=(const TaskQueue&) = delete;

  void post(std::function<void()> task);
  void post_after(std::chrono::milliseconds delay, std::function<void()> task);

 private:
  explicit TaskQueue(HWND hwnd) : hwnd_(hwnd) {}
  static LRESULT CALLBACK queue_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static LRESULT run(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
  static constexpr UINT kRunTask = WM_APP + 0x57;

  HWND hwnd_;
  std::deque<std::function<void()>> tasks_;
  std::map<UINT_PTR, std::function<void()>> timers_;
  UINT_PTR next_timer_ = 1;
};

// One run of the steps. Beginning another, or abandoning it, leaves the completions still
// on their way with nothing to touch: each holds a token of the run it belongs to.
class Sequence {
 public:
  class Token {
   public:
    bool current() const { return !run_.expired(); }

   private:
    friend class Sequence;
    explicit Token(std::weak_ptr<const char> run) : run_(std::move(run)) {}
    std::weak_ptr<const char> run_;
  };

  void begin() { run_ = std::make_shared<const char>(); }
  void abandon() { run_.reset(); }
  Token token() const { return Token(run_); }

  // A completion handler that calls `step(status, made)` while the run it was made in is
  // current. A late one hands what it made to `late` (a controller has to be closed) and
  // lets it go.
  template <class Handler, class T, class Step>
  Com<Handler> then(Step step, std::function<void(T*)> late = nullptr) const {
    return callback<Handler>(
        [token = token(), step = std::move(step), late = std::move(late)](HRESULT status, T* made) -> HRESULT {
          if (!token.current()) {
            if (made && late) late(made);
            return S_OK;
          }
          step(status, made);
          return S_OK;
        });
  }

 private:
  std::shared_ptr<const char> run_;
};

}  // namespace veltrane::shell::win32
