// Decoding shared by the pipeline: JSON texts (request bodies that must hold
// exactly one value, payloads stored in the database) and whole-number query
// parameters. Errors carry the parser's own text, which callers put after their
// operator-facing prefix.
#pragma once

#include <cstdint>
#include <string>

#include "http/exchange.h"
#include "http/json.h"
#include "util/result.h"

// Something other than white space follows the first JSON value; recognised with Error::is.
extern const Error kExtraJSONValue;

// The body's one JSON value. Over a hard limit: kBodyTooLarge's text; not JSON:
// the parser's message; anything after the value: kExtraJSONValue.
Result<JSON> decodeSingleJSONBody(Exchange& ex);

// `text` as one JSON value; errors carry the parser's message.
Result<JSON> parseJSONText(const std::string& text);

// The query parameter `key` as a decimal 64-bit integer; 0 when absent or empty.
// Anything else that does not parse: `parsing "<text>": invalid syntax`.
Result<int64_t> queryInt64(const Exchange& ex, const std::string& key);

// The fields of `object` that are not in `known`, reported like a strict decoder:
// `json: unknown field "<key>"` for the first one.
Status rejectUnknownKeys(const JSON& object, std::initializer_list<const char*> known);
