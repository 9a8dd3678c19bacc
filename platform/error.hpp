#pragma once
// Errors are values: a short lower-case text, never an exception across units.
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace stillwend {

struct Error {
  std::string message;
};

// The outcome of an operation without a result: no value means success.
using Status = std::optional<Error>;

inline Status Ok() { return std::nullopt; }
inline Status Fail(std::string message) { return Error{std::move(message)}; }

template <class T>
class Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  T& operator*() { return value(); }
  const T& operator*() const { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

}  // namespace stillwend
