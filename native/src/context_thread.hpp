#pragma once
// The thread that builds the application context, started the platform's way: a stack
// of its own, reserved rather than committed, and a name the system's tools show.

#include <cstddef>
#include <optional>
#include <string>

namespace veltrane {

// The context builder is deeply nested generated code: it gets a stack of its own.
inline constexpr std::size_t kContextStackSize = 8u * 1024 * 1024;

// "creates the generated application context", within the 15 bytes Linux allows for a
// thread's name.
inline constexpr char kContextThreadName[] = "gen-app-context";
static_assert(sizeof(kContextThreadName) - 1 <= 15);

struct ThreadFailure {
  enum class Stage { create, wait } stage;
  std::string system_error;  // "<the system's message> (os error <code>)"
};

// Runs body(arg) on a new thread with the given name and stack size and waits, without a
// time limit, until it ends.
std::optional<ThreadFailure> run_on_own_thread(const char* name, std::size_t stack_size, void (*body)(void*),
                                               void* arg);

}  // namespace veltrane
