// The context thread through pthreads: std::thread cannot set a stack size.
#include "context_thread.hpp"

#include <pthread.h>

#include <cstring>

#include "posix/create_thread.hpp"

namespace veltrane {
namespace {

std::string os_error(int code) { return std::string(std::strerror(code)) + " (os error " + std::to_string(code) + ")"; }

struct Start {
  void (*body)(void*);
  void* arg;
};

void* trampoline(void* start) {
  auto* s = static_cast<Start*>(start);
  s->body(s->arg);
  return nullptr;
}

}  // namespace

std::optional<ThreadFailure> run_on_own_thread(const char* name, std::size_t stack_size, void (*body)(void*),
                                               void* arg) {
  pthread_attr_t attr;
  if (int rc = pthread_attr_init(&attr); rc != 0) return ThreadFailure{ThreadFailure::Stage::create, os_error(rc)};
  Start start{body, arg};
  pthread_t thread;
  int rc = pthread_attr_setstacksize(&attr, stack_size);
  if (rc == 0) rc = create_thread(&thread, &attr, trampoline, &start);
  pthread_attr_destroy(&attr);
  if (rc != 0) return ThreadFailure{ThreadFailure::Stage::create, os_error(rc)};
  pthread_setname_np(thread, name);
  if (int join = pthread_join(thread, nullptr); join != 0)
    return ThreadFailure{ThreadFailure::Stage::wait, os_error(join)};
  return std::nullopt;
}

}  // namespace veltrane
