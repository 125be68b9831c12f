#pragma once
// Where the system or a platform library calls the shell (a window procedure, an event or
// completion handler of the web view), nothing may unwind into the caller's frames, which
// are not C++'s: an exception that gets there ends the process with one line and the
// status of every fatal failure instead.

#include <string_view>
#include <utility>

namespace veltrane {

// Inside a catch handler: "an exception escaped <where>: <what>" on standard error, then
// exit_fatally.
[[noreturn]] void exit_on_escaped_exception(std::string_view where) noexcept;

// Runs `fn` and gives what it returns; `where` names the callback in the line.
template <class Fn>
auto guarded(std::string_view where, Fn&& fn) noexcept -> decltype(std::forward<Fn>(fn)()) {
  try {
    return std::forward<Fn>(fn)();
  } catch (...) {
    exit_on_escaped_exception(where);
  }
}

}  // namespace veltrane
