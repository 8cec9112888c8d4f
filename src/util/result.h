// Errors as values. Every operation that can fail returns Result<T> (or Status
// for no value); nothing throws across a module boundary. An Error carries the
// operator-facing message. Fixed errors (conflicts that handlers must tell apart)
// are created once with Error::Fixed and recognised with is(), by identity, so a
// message that happens to read the same never matches by accident.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  // A distinguished error: copies of it compare equal under is(), nothing else does.
  static Error Fixed(std::string message) {
    Error e(std::move(message));
    e.identity_ = std::make_shared<const char>(0);
    return e;
  }

  const std::string& message() const { return message_; }
  bool is(const Error& fixed) const { return identity_ && identity_ == fixed.identity_; }

  // "prefix" followed directly by this message (the prefix carries its own separator).
  Error prefixed(const std::string& prefix) const { return Error(prefix + message_); }

 private:
  std::string message_;
  std::shared_ptr<const char> identity_;
};

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}
  Result(Error error) : v_(std::move(error)) {}

  bool ok() const { return v_.index() == 0; }
  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : e_(std::move(error)) {}

  bool ok() const { return !e_.has_value(); }
  const Error& error() const { return *e_; }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

inline Status OkStatus() {
  return Status();
}
