// What the pipeline's handlers and records share: decoding of JSON texts
// (request bodies that must hold exactly one value, payloads stored in the
// database) and of whole-number query parameters, with errors that carry the
// decoder's own text for callers to put after their operator-facing prefix; and
// the answer to a save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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

// A value of the wrong kind, worded like the other decoding errors:
// "json: cannot unmarshal <kind of got> into <target>".
Error unmarshalError(const JSON& got, const std::string& target);

// The fields of `object` that are not in `known`, reported like a strict decoder:
// `json: unknown field "<key>"` for the first one.
Status rejectUnknownKeys(const JSON& object, const std::vector<std::string>& known);

// Answers a save: the saved record through `toJSON`, 409 when the error is
// `conflict`, 400 for every other failure.
template <typename T>
void answerSaved(Exchange& ex, const Result<T>& saved, const Error& conflict,
                 JSON (*toJSON)(const T&)) {
  if (!saved.ok()) return errorResp(ex.res, saved.error().is(conflict) ? 409 : 400, saved.error());
  jsonResp(ex.res, 200, toJSON(saved.value()));
}
