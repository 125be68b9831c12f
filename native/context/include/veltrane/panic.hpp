#pragma once
// The one way the context build fails: a built-in value that does not parse or compile.
// Start-up catches it on the context thread and takes its fatal path.

#include <exception>
#include <string>

namespace veltrane {

struct Panic : std::exception {
  std::string message;
  std::string file;
  unsigned line = 0;
  unsigned column = 0;

  Panic(std::string message, std::string file, unsigned line, unsigned column)
      : message(std::move(message)), file(std::move(file)), line(line), column(column) {}

  const char* what() const noexcept override { return message.c_str(); }
};

// Throws the Panic for an unwrapped error: "called `Result::unwrap()` on an `Err` value: "
// followed by the error, at the context builder's source location.
[[noreturn]] void panic_unwrap(const std::string& error);

}  // namespace veltrane
