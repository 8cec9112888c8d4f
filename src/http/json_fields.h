// Typed reads of fields from a decoded JSON object, with the leniency the browser
// relies on: a missing key or null leaves the field at its zero value, unknown
// keys are ignored, and a value of the wrong kind is an error naming the field.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/json.h"
#include "util/result.h"

class JSONFields {
 public:
  // A body that is not an object (and not null) fails every read with one error.
  explicit JSONFields(const JSON& value);

  JSONFields& text(const char* key, std::string& out);
  JSONFields& integer(const char* key, int64_t& out);
  JSONFields& boolean(const char* key, bool& out);
  JSONFields& texts(const char* key, std::vector<std::string>& out);
  // The raw value, kept as it was sent (objects, arrays, anything).
  JSONFields& raw(const char* key, JSON& out);
  // Whether the key was present with a non-null value.
  bool has(const char* key) const;

  // The first error met by the reads above, if any.
  Status status() const { return error_.has_value() ? Status(*error_) : OkStatus(); }

 private:
  const JSON* lookup(const char* key);
  void fail(const char* key, const JSON& got, const char* want);

  const JSON& value_;
  std::optional<Error> error_;
};

// "string", "number", "object", ... as JSON decoders name kinds in their errors.
const char* jsonKindName(const JSON& v);
