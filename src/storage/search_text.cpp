/*
 * Builds the text of a lead's search document and sorts free-search needles, using the same
 * lowering and the same test of what the trigram tokenizer can carry, so a needle and a document
 * agree character by character. cleaned lowers a value and swaps each character that cannot be
 * carried for kSearchSeparator; SearchDocument gathers the distinct cleaned values. classifyNeedle
 * uses the same test to send a needle to the scan or to the index.
 */
#include "storage/search_text.h"

#include "util/text.h"

namespace {

// Whether the trigram tokenizer reads the character starting at s[i] back as
// itself; `next` is where the character ends.
bool representable(std::string_view s, size_t i, size_t& next) {
  next = i;
  char32_t c = decodeUTF8(s, next);
  // A real U+FFFD takes three bytes, so U+FFFD after a one-byte step marks a byte that is not
  // UTF-8.
  if (c == 0xFFFD && next - i == 1) return false;  // not UTF-8
  // C0 controls, DEL and C1 controls.
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return false;
  return c != 0xFFFE && c != 0xFFFF;
}

// `value` lowered, with every character the tokenizer cannot represent replaced
// by the separator.
std::string cleaned(std::string_view value) {
  // Lowered first, as the needle is, so that ASCII case never decides a match.
  std::string lowered = sqliteLower(value);
  std::string out;
  out.reserve(lowered.size());
  size_t i = 0;
  while (i < lowered.size()) {
    size_t next;
    if (representable(lowered, i, next)) {
      out.append(lowered, i, next - i);
    } else {
      // One separator per character: tab\there becomes tab, \x01, here.
      out.push_back(kSearchSeparator);
    }
    i = next;
  }
  return out;
}

}  // namespace

std::string sqliteLower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

void SearchDocument::add(std::string_view value) {
  // The set drops duplicate values, and text() writes them in sorted order rather than in the
  // order they were added.
  if (!value.empty()) values_.insert(cleaned(value));
}

std::string SearchDocument::text() const {
  std::string out;
  for (const std::string& v : values_) {
    out += v;
    out.push_back(kSearchSeparator);
  }
  // The last value ends with two separators, so {"ab"} gives ab\x01\x01 and b still begins a
  // trigram.
  out.push_back(kSearchSeparator);
  return out;
}

SearchNeedle classifyNeedle(std::string_view query) {
  SearchNeedle needle;
  needle.text = sqliteLower(query);
  size_t chars = 0;
  size_t i = 0;
  while (i < needle.text.size()) {
    size_t next;
    // Leaves kind as kScan, with the lowered text kept.
    if (!representable(needle.text, i, next)) return needle;
    i = next;
    ++chars;
  }
  // An empty query also stays with the scan.
  if (chars == 0) return needle;
  // 田中 has two characters and becomes kShort; 03-1234 has seven and becomes kPhrase.
  needle.kind = chars < 3 ? NeedleKind::kShort : NeedleKind::kPhrase;
  return needle;
}

std::string ftsString(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    out.push_back(c);
    // it"s becomes "it""s" once the surrounding quotes are added.
    if (c == '"') out.push_back('"');
  }
  out.push_back('"');
  return out;
}

std::string prefixEnd(std::string_view prefix) {
  std::string end(prefix);
  // ab gives ac; the last byte of valid UTF-8 is never 0xFF, so adding one cannot wrap, and the
  // prefix must not be empty.
  end.back() = static_cast<char>(static_cast<unsigned char>(end.back()) + 1);
  return end;
}
