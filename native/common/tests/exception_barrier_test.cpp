// What escapes a callback of the system ends the process at once, with one line and the
// status of every fatal failure; what returns passes through.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "common/exception_barrier.hpp"

namespace veltrane {
namespace {

struct NotAStdException {};

TEST(ExceptionBarrierDeathTest, AnExceptionThatEscapesEndsTheProcessWithOneLine) {
  const struct {
    const char* what;
    void (*fn)();
    const char* line;
  } cases[] = {
      {"a std::exception", [] { throw std::runtime_error("no more room"); },
       "^an exception escaped the test's callback: no more room\n$"},
      {"a text of two lines", [] { throw std::runtime_error("first\nsecond"); },
       "^an exception escaped the test's callback: first second\n$"},
      {"something else", [] { throw NotAStdException{}; },
       "^an exception escaped the test's callback: not a std::exception\n$"},
  };
  for (const auto& c : cases)
    EXPECT_EXIT(guarded("the test's callback", c.fn), testing::ExitedWithCode(101), c.line) << c.what;
}

TEST(ExceptionBarrier, GivesWhatTheCallbackReturns) {
  EXPECT_EQ(guarded("the test's callback", [] { return 7; }), 7);
  std::string seen;
  guarded("the test's callback", [&] { seen = "ran"; });
  EXPECT_EQ(seen, "ran");
}

}  // namespace
}  // namespace veltrane
