#pragma once
// A value or the text of why there is none: what every fallible call of the context,
// the shell and its plugins returns. Errors are values here, never exceptions thrown
// across the event loop.

#include <string>
#include <type_traits>
#include <utility>
#include <variant>

namespace veltrane {

struct Error {
  std::string message;
};

// `return fail("text");` from any function that returns a Result.
inline Error fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class [[nodiscard]] Result {
  static_assert(!std::is_same_v<std::remove_cv_t<T>, Error>, "a Result holds a value or an Error");

 public:
  using value_type = T;

  // The value, or anything that converts to it (a derived pointer, std::nullopt), except
  // into a bool from another type: an error text must go through fail(), never read as true.
  template <class U = T>
  requires(!std::is_same_v<std::remove_cvref_t<U>, Error> && !std::is_same_v<std::remove_cvref_t<U>, Result> &&
           std::is_convertible_v<U&&, T> && (!std::is_same_v<T, bool> || std::is_same_v<std::remove_cvref_t<U>, bool>))
      Result(U&& value)
      : state_(std::in_place_index<0>, std::forward<U>(value)) {}
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  // The value only on ok() (value(), * and ->), the error only on !ok().
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<T, Error> state_;
};

// Success without a value: `return {};`.
template <>
class [[nodiscard]] Result<void> {
 public:
  using value_type = void;

  Result() = default;
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  // The error only on !ok(); on a success it throws, as Result<T>::error() does.
  const std::string& error() const { return std::get<1>(state_).message; }

 private:
  std::variant<std::monostate, Error> state_;
};

using Status = Result<void>;

static_assert(!std::is_convertible_v<const char*, Result<bool>> && !std::is_convertible_v<std::string, Result<bool>>);

}  // namespace veltrane
