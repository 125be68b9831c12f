/*
 * Expects build_app_context to throw a Panic carrying the unwrap report and a fixed source
 * location. Building the context successfully fails the test.
 */
#include <gtest/gtest.h>

#include "veltrane/app_context.hpp"

namespace veltrane {
namespace {

TEST(FailingContext, UnparsableVersionPanicsWithTheUnwrapReport) {
  try {
    AppContext ctx = build_app_context();
    FAIL() << "the context was built: " << ctx.package_info.version.to_string();
  } catch (const Panic& p) {
    // rfind with start position 0 can only match at index 0, so a result of 0 means the message
    // begins with the prefix.
    EXPECT_EQ(p.message.rfind("called `Result::unwrap()` on an `Err` value: ", 0), 0u) << p.message;
    EXPECT_GT(p.message.size(), std::string("called `Result::unwrap()` on an `Err` value: ").size());
    EXPECT_STREQ(p.what(), p.message.c_str());
    EXPECT_EQ(p.file, "src/lib");
    EXPECT_EQ(p.line, 9u);
    EXPECT_EQ(p.column, 14u);
  }
}

}  // namespace
}  // namespace veltrane
