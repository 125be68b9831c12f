#include "common/exception_barrier.hpp"

#include <exception>
#include <string>

#include "common/standard_error.hpp"

namespace veltrane {

void exit_on_escaped_exception(std::string_view where) noexcept {
  std::string what;
  try {
    throw;
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
    what = "not a std::exception";
  }
  // One line, whatever the exception's text holds.
  for (char& c : what)
    if (c == '\n' || c == '\r') c = ' ';
  exit_fatally("an exception escaped " + std::string(where) + ": " + what + "\n");
}

}  // namespace veltrane
