#include "veltrane/panic.hpp"

namespace veltrane {

void panic_unwrap(const std::string& error) {
  throw Panic("called `Result::unwrap()` on an `Err` value: " + error, "src/lib", 9, 14);
}

}  // namespace veltrane
