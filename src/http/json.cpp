#include "http/json.h"

namespace {

std::string describeParseError(std::string_view body, const nlohmann::json::parse_error& e) {
  bool blank = body.find_first_not_of(" \t\r\n") == std::string::npos;
  if (blank) return "EOF";
  // The parser reports the byte after the one it choked on; at or past the end the
  // value was cut short (for example by a route's read limit).
  if (e.byte >= body.size() ||
      std::string(e.what()).find("unexpected end of input") != std::string::npos) {
    return "unexpected EOF";
  }
  size_t at = e.byte > 0 ? e.byte - 1 : 0;
  return std::string("invalid character '") + body[at] + "' in JSON body";
}

// The decoder's own words without its "[json.exception.kind.NNN] " prefix.
std::string decoderMessage(const nlohmann::json::exception& e) {
  std::string text = e.what();
  size_t end = text.find("] ");
  return text.rfind("[json.exception.", 0) == 0 && end != std::string::npos ? text.substr(end + 2)
                                                                            : text;
}

}  // namespace

std::string encodeJSON(const JSON& value) {
  std::string raw = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(raw.size() + 16);
  // These bytes only occur inside JSON strings, so escaping them in place is exact.
  for (size_t i = 0; i < raw.size(); ++i) {
    char c = raw[i];
    if (c == '<') {
      out += "\\u003c";
    } else if (c == '>') {
      out += "\\u003e";
    } else if (c == '&') {
      out += "\\u0026";
    } else if (c == '\xE2' && i + 2 < raw.size() && raw[i + 1] == '\x80' &&
               (raw[i + 2] == '\xA8' || raw[i + 2] == '\xA9')) {
      out += raw[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      i += 2;
    } else {
      out.push_back(c);
    }
  }
  out.push_back('\n');
  return out;
}

Error jsonDecodeError(std::string_view text, const nlohmann::json::exception& e) {
  if (const auto* parse = dynamic_cast<const nlohmann::json::parse_error*>(&e)) {
    return Error(describeParseError(text, *parse));
  }
  // A number beyond the double range and the like: bad input all the same.
  return Error(decoderMessage(e));
}

Result<JSON> decodeJSONText(std::string_view text) {
  try {
    return JSON::parse(text);
  } catch (const nlohmann::json::exception& e) {
    return jsonDecodeError(text, e);
  }
}
