#include "http/multipart.h"

#include <algorithm>
#include <map>

namespace {

constexpr std::string_view kCRLF = "\r\n";
constexpr size_t kMaxBoundaryBytes = 70;  // RFC 2046

const Error kNotMultipart("request Content-Type isn't multipart/form-data");
const Error kNoBoundary("no multipart boundary param in Content-Type");
const Error kNoClosingBoundary("multipart: closing boundary missing");
const Error kTooManyParts("multipart: too many parts");
const Error kHeaderTooLarge("multipart: part header too large");
const Error kMalformedHeader("multipart: malformed part header");

char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string lowerASCII(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), asciiLower);
  return out;
}

bool isBlank(char c) {
  return c == ' ' || c == '\t';
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// RFC 2045 tspecials: the characters a backslash may escape inside a quoted value.
bool isTSpecial(char c) {
  return std::string_view("()<>@,;:\\\"/[]?=").find(c) != std::string_view::npos;
}

bool isTokenChar(char c) {
  return c > ' ' && c < 0x7f && !isTSpecial(c);
}

// A header value's leading token and its parameters (keys in lower case). Quoted
// values keep a backslash that does not escape a tspecial, as older clients send
// Windows paths unescaped.
struct HeaderValue {
  std::string token;
  std::map<std::string, std::string> params;
};

std::optional<std::string> quotedValue(std::string_view& s) {
  std::string out;
  for (size_t i = 1; i < s.size(); ++i) {
    char c = s[i];
    if (c == '"') {
      s.remove_prefix(i + 1);
      return out;
    }
    if (c == '\\' && i + 1 < s.size() && isTSpecial(s[i + 1])) c = s[++i];
    out += c;
  }
  return std::nullopt;
}

std::optional<HeaderValue> parseHeaderValue(std::string_view s) {
  HeaderValue v;
  size_t semicolon = s.find(';');
  v.token = lowerASCII(trimBlanks(s.substr(0, semicolon)));
  s = semicolon == std::string_view::npos ? std::string_view() : s.substr(semicolon + 1);
  while (!(s = trimBlanks(s)).empty()) {
    size_t eq = s.find('=');
    if (eq == std::string_view::npos) return std::nullopt;
    std::string key = lowerASCII(trimBlanks(s.substr(0, eq)));
    if (key.empty() || !std::all_of(key.begin(), key.end(), isTokenChar)) return std::nullopt;
    s = trimBlanks(s.substr(eq + 1));
    std::string value;
    if (!s.empty() && s.front() == '"') {
      std::optional<std::string> quoted = quotedValue(s);
      if (!quoted) return std::nullopt;
      value = std::move(*quoted);
    } else {
      size_t end = 0;
      while (end < s.size() && isTokenChar(s[end])) ++end;
      value = std::string(s.substr(0, end));
      s.remove_prefix(end);
    }
    if (!v.params.emplace(std::move(key), std::move(value)).second) return std::nullopt;
    s = trimBlanks(s);
    if (s.empty()) break;
    if (s.front() != ';') return std::nullopt;
    s.remove_prefix(1);
  }
  return v;
}

Result<std::string> boundaryOf(std::string_view contentType) {
  std::optional<HeaderValue> type = parseHeaderValue(contentType);
  if (!type || type->token != "multipart/form-data") return kNotMultipart;
  auto it = type->params.find("boundary");
  if (it == type->params.end() || it->second.empty() || it->second.size() > kMaxBoundaryBytes) {
    return kNoBoundary;
  }
  return it->second;
}

// Reads one part's header block (the lines before the blank line) into `part`.
Status parsePartHeaders(std::string_view block, FormPart& part) {
  bool formData = false;
  while (!block.empty()) {
    size_t end = block.find(kCRLF);
    std::string_view line = block.substr(0, end);
    block = end == std::string_view::npos ? std::string_view() : block.substr(end + 2);
    size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return kMalformedHeader;
    std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), isTokenChar)) return kMalformedHeader;
    std::string_view value = trimBlanks(line.substr(colon + 1));
    std::string key = lowerASCII(name);
    if (key == "content-type") {
      part.contentType = std::string(value);
    } else if (key == "content-disposition") {
      std::optional<HeaderValue> disposition = parseHeaderValue(value);
      if (!disposition) return kMalformedHeader;
      formData = disposition->token == "form-data";
      auto name = disposition->params.find("name");
      if (name != disposition->params.end()) part.name = name->second;
      auto file = disposition->params.find("filename");
      if (file != disposition->params.end()) part.fileName = file->second;
    }
  }
  // Parts that are not form fields are kept but answer to no name.
  if (!formData) part.name.clear();
  return OkStatus();
}

// A delimiter line: where the content before it ends (at its CRLF), where the
// next part begins, and whether it is the closing one.
struct Delimiter {
  size_t contentEnd;
  size_t next;
  bool closing;
};

// The delimiter whose dashes start at `dashesAt`, if "--boundary" there is followed
// by "--" or by optional blanks and CRLF; anything else makes it content.
std::optional<Delimiter> delimiterAt(std::string_view body, size_t dashesAt, size_t dashBytes,
                                     size_t contentEnd) {
  size_t after = dashesAt + dashBytes;
  std::string_view rest = body.substr(after);
  if (rest.substr(0, 2) == "--") return Delimiter{contentEnd, after + 2, true};
  size_t blanks = 0;
  while (blanks < rest.size() && isBlank(rest[blanks])) ++blanks;
  if (rest.substr(blanks, 2) == kCRLF) return Delimiter{contentEnd, after + blanks + 2, false};
  return std::nullopt;
}

std::optional<Delimiter> findDelimiter(std::string_view body, std::string_view dash, size_t from) {
  std::string needle = std::string(kCRLF).append(dash);
  for (size_t found = body.find(needle, from); found != std::string_view::npos;
       found = body.find(needle, found + 1)) {
    if (auto d = delimiterAt(body, found + 2, dash.size(), found)) return d;
  }
  return std::nullopt;
}

// The first delimiter may open the body without a CRLF before it.
std::optional<Delimiter> firstDelimiter(std::string_view body, std::string_view dash) {
  if (body.substr(0, dash.size()) == dash) {
    if (auto d = delimiterAt(body, 0, dash.size(), 0)) return d;
  }
  return findDelimiter(body, dash, 0);
}

// The end of a part's header block (just after its last header line's CRLF),
// searched no further than the header limit.
Result<size_t> headerBlockEnd(std::string_view body, size_t start, size_t maxHeaderBytes) {
  if (body.substr(start, 2) == kCRLF) return start;  // no header lines at all
  std::string_view window = body.substr(start, maxHeaderBytes + 2);
  size_t blankLine = window.find("\r\n\r\n");
  if (blankLine != std::string_view::npos) return start + blankLine + 2;
  return body.size() - start > maxHeaderBytes ? kHeaderTooLarge : kNoClosingBoundary;
}

}  // namespace

Result<MultipartForm> MultipartForm::parse(std::string_view contentType, std::string body,
                                           const MultipartLimits& limits) {
  Result<std::string> boundary = boundaryOf(contentType);
  if (!boundary.ok()) return boundary.error();
  MultipartForm form;
  form.body_ = std::make_unique<const std::string>(std::move(body));
  std::string_view all = *form.body_;
  std::string dash = "--" + boundary.value();

  std::optional<Delimiter> d = firstDelimiter(all, dash);
  if (!d) return kNoClosingBoundary;
  while (!d->closing) {
    if (form.parts_.size() >= limits.maxParts) return kTooManyParts;
    Result<size_t> headerEnd = headerBlockEnd(all, d->next, limits.maxHeaderBytes);
    if (!headerEnd.ok()) return headerEnd.error();
    FormPart part;
    Status st = parsePartHeaders(all.substr(d->next, headerEnd.value() - d->next), part);
    if (!st.ok()) return st.error();
    size_t contentStart = headerEnd.value() + 2;
    d = findDelimiter(all, dash, contentStart);
    if (!d) return kNoClosingBoundary;
    part.data = all.substr(contentStart, d->contentEnd - contentStart);
    form.parts_.push_back(std::move(part));
  }
  return form;
}

const FormPart* MultipartForm::file(std::string_view name) const {
  for (const FormPart& p : parts_) {
    if (p.name == name && p.fileName && !p.fileName->empty()) return &p;
  }
  return nullptr;
}

std::string MultipartForm::value(std::string_view name) const {
  for (const FormPart& p : parts_) {
    if (p.name == name && !(p.fileName && !p.fileName->empty())) return std::string(p.data);
  }
  return "";
}

std::string fileBaseName(std::string_view fileName) {
  while (!fileName.empty() && (fileName.back() == '/' || fileName.back() == '\\')) {
    fileName.remove_suffix(1);
  }
  size_t slash = fileName.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? fileName : fileName.substr(slash + 1));
}
