#include <gtest/gtest.h>

#include <string>
#include <variant>

#include <veltrane/result.hpp>

namespace veltrane {
namespace {

// Reading the side a result does not hold throws, for a value and for a bare success alike:
// a caller that skips the check gets an exception, never an unset text.
TEST(Result, ReadingTheSideItDoesNotHoldThrows) {
  const Result<int> value = 7;
  const Result<int> failed = fail("no value");
  const Status done;
  const Status refused = fail("refused");
  EXPECT_EQ(*value, 7);
  EXPECT_EQ(failed.error(), "no value");
  EXPECT_EQ(refused.error(), "refused");
  EXPECT_THROW((void)value.error(), std::bad_variant_access);
  EXPECT_THROW((void)failed.value(), std::bad_variant_access);
  EXPECT_THROW((void)done.error(), std::bad_variant_access);
}

}  // namespace
}  // namespace veltrane
