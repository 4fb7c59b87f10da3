// Result of an operation that can fail for expected reasons (bad data at a boundary, a missing
// device): either a value or a message saying what went wrong and where.
#pragma once

#include <optional>
#include <string>
#include <utility>

namespace engine {

struct Error {
  std::string message;
};

template <class T>
class Result {
 public:
  Result(T value) : value(std::move(value)) {}
  Result(Error e) : error(std::move(e.message)) {}
  bool Ok() const { return value.has_value(); }
  explicit operator bool() const { return Ok(); }
  T& Value() { return *value; }
  const T& Value() const { return *value; }
  T* operator->() { return &*value; }
  T& operator*() { return *value; }
  const std::string& ErrorMessage() const { return error; }

 private:
  std::optional<T> value;
  std::string error;
};

template <>
class Result<void> {
 public:
  Result() = default;
  Result(Error e) : error(std::move(e.message)), failed(true) {}
  bool Ok() const { return !failed; }
  explicit operator bool() const { return Ok(); }
  const std::string& ErrorMessage() const { return error; }

 private:
  std::string error;
  bool failed = false;
};

}  // namespace engine
