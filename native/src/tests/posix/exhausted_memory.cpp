// Test build: memory runs out part-way through the context build. The context thread
// starts through this file's create_thread, and every allocation it makes fails once a
// few hundred have been made. (The runtime's operator delete frees what malloc gave.)
#include <cstdlib>
#include <new>

#include "posix/create_thread.hpp"

namespace {

thread_local long g_allocations_left = -1;  // -1: no limit (every other thread)

struct Start {
  void* (*body)(void*);
  void* arg;
};
Start g_context_thread;  // start-up starts one thread through create_thread

void* run_limited(void*) {
  g_allocations_left = 500;
  return g_context_thread.body(g_context_thread.arg);
}

}  // namespace

void* operator new(std::size_t size) {
  if (g_allocations_left == 0) throw std::bad_alloc();
  if (g_allocations_left > 0) --g_allocations_left;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}

namespace veltrane {

int create_thread(pthread_t* thread, const pthread_attr_t* attr, void* (*start)(void*), void* arg) {
  g_context_thread = {start, arg};
  return pthread_create(thread, attr, run_limited, nullptr);
}

}  // namespace veltrane
