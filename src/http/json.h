// JSON values and the one writer every answer goes through. Records are built as
// ordered_json in their declared field order; maps (free-form key sets) are built
// as nlohmann::json, which keeps keys in ascending byte order, and convert.
#pragma once

#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "util/result.h"

using JSON = nlohmann::ordered_json;
using JSONMap = nlohmann::json;

// UTF-8 text of `value` with <, >, & (and U+2028, U+2029) escaped as \uXXXX so the
// text is safe inside HTML, invalid UTF-8 replaced by U+FFFD, and one newline at the end.
std::string encodeJSON(const JSON& value);

// The decoder's message for a failed decode of `text`: "EOF" for a blank text,
// "unexpected EOF" for one cut short, "invalid character 'x' in JSON body", or
// the decoder's own words.
Error jsonDecodeError(std::string_view text, const nlohmann::json::exception& e);

// Decodes `text`, which must hold exactly one JSON value (white space around it
// is allowed); errors as jsonDecodeError words them.
Result<JSON> decodeJSONText(std::string_view text);
