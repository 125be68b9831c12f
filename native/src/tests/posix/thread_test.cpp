// The context thread through pthreads, started with start-up's own stack size: 8 MiB that
// the thread really has.
#include <pthread.h>

#include <gtest/gtest.h>

#include "context_thread.hpp"

namespace veltrane {
namespace {

void look(void* arg) {
  pthread_attr_t attr;
  if (pthread_getattr_np(pthread_self(), &attr) != 0) return;
  pthread_attr_getstacksize(&attr, static_cast<std::size_t*>(arg));
  pthread_attr_destroy(&attr);
}

TEST(ContextThread, HasTheEightMiBStackStartUpGivesIt) {
  ASSERT_EQ(kContextStackSize, 8u * 1024 * 1024);
  std::size_t stack = 0;
  ASSERT_FALSE(run_on_own_thread(kContextThreadName, kContextStackSize, look, &stack));
  EXPECT_GE(stack, kContextStackSize);
}

}  // namespace
}  // namespace veltrane
