// Helpers shared by the lead-details and pipeline HTTP tests.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "harness.h"
#include "lead_fixtures.h"

namespace testing_app {

// Whether `r` is the error answer {"error": message} with `status`.
inline ::testing::AssertionResult isError(const Reply& r, int status, const std::string& message) {
  if (r.status != status) {
    return ::testing::AssertionFailure() << "status " << r.status << ", body " << r.body;
  }
  json body = json::parse(r.body, nullptr, false);
  if (body.is_discarded() || !body.is_object() || body.size() != 1 || !body.contains("error") ||
      body["error"] != message) {
    return ::testing::AssertionFailure() << "body " << r.body << "\n expected error: " << message;
  }
  return ::testing::AssertionSuccess();
}

// Whether `r` is a 405 with the route's form: an empty body, or "method\n" as text.
inline ::testing::AssertionResult isWrongMethod(const Reply& r, const std::string& body) {
  if (r.status == 405 && r.body == body) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "status " << r.status << ", body '" << r.body << "'";
}

// `piece` written `n` times.
inline std::string repeated(const std::string& piece, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

inline std::string count(const TempHome& home, const std::string& table) {
  return sqlValue(home.databasePath(), "SELECT count(*) FROM " + table);
}

// A trigger that makes every matching write to `table` fail, to show that a
// failure part-way through a save leaves nothing behind.
inline std::string failingTriggerSQL(const std::string& table, const std::string& event,
                                     const std::string& when = "1") {
  return "CREATE TRIGGER fail_" + table + " BEFORE " + event + " ON " + table + " WHEN " + when +
         " BEGIN SELECT RAISE(ABORT, 'disk says no'); END;";
}

}  // namespace testing_app
