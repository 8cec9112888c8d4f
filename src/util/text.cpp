#include "util/text.h"

namespace {

char32_t lowerCodePoint(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c + 32;
  if (c < 0x80) return c;
  if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
  if (c >= 0x391 && c <= 0x3A9 && c != 0x3A2) return c + 32;
  if (c >= 0x410 && c <= 0x42F) return c + 32;
  if (c >= 0x400 && c <= 0x40F) return c + 80;
  if (c >= 0xFF21 && c <= 0xFF3A) return c + 32;
  return c;
}

}  // namespace

bool isUnicodeSpace(char32_t c) {
  switch (c) {
    case '\t':
    case '\n':
    case '\v':
    case '\f':
    case '\r':
    case ' ':
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

char32_t decodeUTF8(std::string_view s, size_t& i) {
  unsigned char b0 = static_cast<unsigned char>(s[i]);
  if (b0 < 0x80) {
    ++i;
    return b0;
  }
  int len = (b0 >= 0xF0 && b0 <= 0xF4) ? 4 : (b0 >= 0xE0) ? 3 : (b0 >= 0xC2 && b0 < 0xE0) ? 2 : 0;
  if (b0 > 0xF4) len = 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  char32_t cp = b0 & (0xFF >> (len + 1));
  for (int k = 1; k < len; ++k) {
    unsigned char b = static_cast<unsigned char>(s[i + k]);
    if ((b & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  bool overlong = (len == 3 && cp < 0x800) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
  bool surrogate = cp >= 0xD800 && cp <= 0xDFFF;
  if (overlong || surrogate) {
    ++i;
    return 0xFFFD;
  }
  i += len;
  return cp;
}

void appendUTF8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

std::string trimSpace(std::string_view s) {
  size_t start = 0;
  while (start < s.size()) {
    size_t next = start;
    if (!isUnicodeSpace(decodeUTF8(s, next))) break;
    start = next;
  }
  size_t end = start;
  size_t i = start;
  while (i < s.size()) {
    char32_t c = decodeUTF8(s, i);
    if (!isUnicodeSpace(c)) end = i;
  }
  return std::string(s.substr(start, end - start));
}

std::string toLower(std::string_view s) {
  std::string out;
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    size_t begin = i;
    char32_t c = decodeUTF8(s, i);
    char32_t lower = lowerCodePoint(c);
    if (lower == c) {
      out.append(s.substr(begin, i - begin));  // keeps invalid bytes as they were
    } else {
      appendUTF8(out, lower);
    }
  }
  return out;
}

std::string normalize(std::string_view s) {
  std::string spaced;
  spaced.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 3, "\xE3\x80\x80") == 0) {
      spaced.push_back(' ');
      i += 3;
    } else {
      spaced.push_back(s[i++]);
    }
  }
  return trimSpace(toLower(spaced));
}

std::string onlyDigits(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c >= '0' && c <= '9') out.push_back(c);
  }
  return out;
}

bool normalizedEquals(std::string_view raw, std::string_view normalized) {
  size_t i = 0;
  for (size_t next = 0; i < raw.size(); i = next) {
    if (!isUnicodeSpace(decodeUTF8(raw, next))) break;
  }
  size_t j = 0;
  std::string lowered;
  while (j < normalized.size()) {
    if (i >= raw.size()) return false;
    size_t begin = i;
    char32_t c = decodeUTF8(raw, i);
    char32_t lower = c == 0x3000 ? U' ' : lowerCodePoint(c);
    std::string_view piece = raw.substr(begin, i - begin);
    if (lower != c) {  // as toLower writes it; unchanged characters keep their bytes
      lowered.clear();
      appendUTF8(lowered, lower);
      piece = lowered;
    }
    if (normalized.compare(j, piece.size(), piece) != 0) return false;
    j += piece.size();
  }
  // What is left may only be the trailing white space that normalize trims.
  while (i < raw.size()) {
    if (!isUnicodeSpace(decodeUTF8(raw, i))) return false;
  }
  return true;
}

bool sameDigits(std::string_view phone, std::string_view digits) {
  size_t j = 0;
  for (char c : phone) {
    if (c < '0' || c > '9') continue;
    if (j >= digits.size() || digits[j] != c) return false;
    ++j;
  }
  return j == digits.size();
}

std::string importKey(std::string_view name, std::string_view phone, std::string_view address) {
  return normalize(name) + "|" + onlyDigits(phone) + "|" + normalize(address);
}

size_t codePointCount(std::string_view s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); ++n) decodeUTF8(s, i);
  return n;
}

bool validUTF8(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t before = i;
    if (decodeUTF8(s, i) == 0xFFFD && s.compare(before, 3, "\xEF\xBF\xBD") != 0) return false;
  }
  return true;
}

std::string cutUTF8(std::string_view s, size_t maxBytes) {
  if (s.size() <= maxBytes) return std::string(s);
  size_t end = maxBytes;
  // Back up over continuation bytes to the start of the character that was cut.
  while (end > 0 && (static_cast<unsigned char>(s[end]) & 0xC0) == 0x80) --end;
  return std::string(s.substr(0, end));
}
