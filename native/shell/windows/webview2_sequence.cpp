/*
 * Runs deferred work on the thread's message loop through a hidden message-only window. post
 * appends a task to a deque and posts one private message for it, and post_after stores the task
 * under a fresh timer id and starts a timer. The window procedure finds the queue through the
 * window's user data and moves each task out of the queue before running it. The destructor clears
 * that user data before destroying the window, so messages arriving meanwhile fall to the default
 * procedure.
 */
#include "windows/webview2_sequence.hpp"

#include "common/exception_barrier.hpp"
#include "windows/win32_text.hpp"

namespace veltrane::shell::win32 {

Result<std::unique_ptr<TaskQueue>> TaskQueue::create() {
  // The class is registered once per process; a failed registration stays zero, so every later
  // create fails too.
  static const ATOM atom = [] {
    WNDCLASSW wc{};
    wc.lpfnWndProc = queue_proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"veltrane-web-view-queue";
    return RegisterClassW(&wc);
  }();
  if (!atom) return fail("cannot register the web view's queue: " + os_error(GetLastError()));
  // HWND_MESSAGE makes a window that is never shown and gets no broadcasts, only what is posted to
  // it and its timers.
  HWND hwnd = CreateWindowExW(0, reinterpret_cast<LPCWSTR>(static_cast<ULONG_PTR>(atom)), L"", 0, 0, 0, 0, 0,
                              HWND_MESSAGE, nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!hwnd) return fail("cannot make the web view's queue: " + os_error(GetLastError()));
  std::unique_ptr<TaskQueue> queue(new TaskQueue(hwnd));
  SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(queue.get()));
  return queue;
}

TaskQueue::~TaskQueue() {
  SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
  // Its posted messages and timers go with it.
  DestroyWindow(hwnd_);
}

void TaskQueue::post(std::function<void()> task) {
  tasks_.push_back(std::move(task));
  PostMessageW(hwnd_, kRunTask, 0, 0);
}

void TaskQueue::post_after(std::chrono::milliseconds delay, std::function<void()> task) {
  const UINT_PTR id = next_timer_++;
  timers_[id] = std::move(task);
  // A negative delay is clamped to zero.
  SetTimer(hwnd_, id, static_cast<UINT>(delay.count() > 0 ? delay.count() : 0), nullptr);
}

// A task may close the view and with it this queue: nothing of the queue is touched after
// the task has run. Called from DispatchMessageW: nothing may unwind into the system's
// frames.
LRESULT CALLBACK TaskQueue::queue_proc(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  return guarded("the web view's task queue", [&] { return run(hwnd, msg, wp, lp); });
}

LRESULT TaskQueue::run(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
  auto* self = reinterpret_cast<TaskQueue*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  if (!self) return DefWindowProcW(hwnd, msg, wp, lp);
  std::function<void()> task;
  if (msg == kRunTask) {
    if (self->tasks_.empty()) return 0;
    task = std::move(self->tasks_.front());
    self->tasks_.pop_front();
  } else if (msg == WM_TIMER) {
    // Windows timers repeat until killed; killing it first makes each post_after task run once.
    KillTimer(hwnd, wp);
    const auto found = self->timers_.find(wp);
    if (found == self->timers_.end()) return 0;
    task = std::move(found->second);
    self->timers_.erase(found);
  } else {
    return DefWindowProcW(hwnd, msg, wp, lp);
  }
  task();
  return 0;
}

}  // namespace veltrane::shell::win32
