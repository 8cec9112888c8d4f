#include "pipeline/handler_support.h"

#include <algorithm>
#include <sstream>

#include "http/json_fields.h"
#include "util/integer_text.h"

const Error kExtraJSONValue = Error::Fixed("extra data after the JSON value");

namespace {

// nlohmann's message without its "[json.exception.parse_error.101] " tag.
std::string parserMessage(const nlohmann::json::parse_error& e) {
  std::string what = e.what();
  size_t tagEnd = what.find("] ");
  return tagEnd == std::string::npos ? what : what.substr(tagEnd + 2);
}

}  // namespace

Result<JSON> decodeSingleJSONBody(Exchange& ex) {
  Result<std::string> body = ex.body.readAll();
  if (!body.ok()) return body.error();
  std::istringstream in(body.value());
  JSON value;
  try {
    in >> value;
  } catch (const nlohmann::json::parse_error& e) {
    return Error(parserMessage(e));
  }
  // The stream stops at or just after the first value; only white space may follow.
  std::string rest((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (rest.find_first_not_of(" \t\r\n") != std::string::npos) return kExtraJSONValue;
  return value;
}

Result<JSON> parseJSONText(const std::string& text) {
  try {
    return JSON::parse(text);
  } catch (const nlohmann::json::parse_error& e) {
    return Error(parserMessage(e));
  }
}

Result<int64_t> queryInt64(const Exchange& ex, const std::string& key) {
  std::string text = ex.query(key);
  if (text.empty()) return int64_t{0};
  std::optional<int64_t> n = parseInt64(text);
  if (!n) return Error("parsing \"" + text + "\": invalid syntax");
  return *n;
}

Error unmarshalError(const JSON& got, const std::string& target) {
  return Error(std::string("json: cannot unmarshal ") + jsonKindName(got) + " into " + target);
}

Status rejectUnknownKeys(const JSON& object, const std::vector<std::string>& known) {
  if (!object.is_object()) return OkStatus();
  for (auto it = object.begin(); it != object.end(); ++it) {
    if (std::find(known.begin(), known.end(), it.key()) == known.end()) {
      return Error("json: unknown field \"" + it.key() + "\"");
    }
  }
  return OkStatus();
}
