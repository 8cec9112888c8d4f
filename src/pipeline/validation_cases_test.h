// For the validation tables of the pipeline's unit tests: whether a Status or
// Result is the expected outcome, a refusal with `message` or (nullptr) success,
// and texts of a given length in characters.
#pragma once

#include <gtest/gtest.h>

#include <string>

// `piece` written `n` times.
inline std::string repeat(const std::string& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

template <typename R>
::testing::AssertionResult hasOutcome(const R& r, const char* message) {
  if (message == nullptr) {
    if (r.ok()) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "refused with: " << r.error().message();
  }
  if (r.ok()) return ::testing::AssertionFailure() << "accepted; expected: " << message;
  if (r.error().message() != message) {
    return ::testing::AssertionFailure()
           << "refused with: " << r.error().message() << "\n expected: " << message;
  }
  return ::testing::AssertionSuccess();
}
