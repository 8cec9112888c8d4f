// Text helpers shared by every subsystem: trimming and lowering as the operator
// expects them for Japanese input, digit extraction for phone numbers, and the
// identity key of a lead.
#pragma once

#include <string>
#include <string_view>

// Unicode white space: ASCII blanks, NEL, NBSP and the space separators (U+3000 included).
bool isUnicodeSpace(char32_t c);

// Removes leading and trailing Unicode white space (ASCII blanks, U+3000, U+00A0 ...).
std::string trimSpace(std::string_view s);

// Unicode-aware lower case for the scripts the program meets (ASCII, Latin-1,
// Greek, Cyrillic, full-width Latin letters); other characters are kept.
std::string toLower(std::string_view s);

// Ideographic spaces to ASCII spaces, lower case, trimmed.
std::string normalize(std::string_view s);

// Only the ASCII digits 0-9 of `s`, in order.
std::string onlyDigits(std::string_view s);

// normalize(raw) == normalized, without building normalize(raw): for scans that
// compare one value against every stored row. `normalized` must be normalize's output.
bool normalizedEquals(std::string_view raw, std::string_view normalized);

// onlyDigits(phone) == digits, without building onlyDigits(phone).
bool sameDigits(std::string_view phone, std::string_view digits);

// normalize(name) | onlyDigits(phone) | normalize(address): the identity of a lead.
std::string importKey(std::string_view name, std::string_view phone, std::string_view address);

// Number of Unicode code points (invalid bytes count one each).
size_t codePointCount(std::string_view s);

// The longest prefix of `s` of at most `maxBytes` bytes that does not end inside a
// UTF-8 character, so a length cap never leaves half a character behind.
std::string cutUTF8(std::string_view s, size_t maxBytes);

// True when `s` is well-formed UTF-8.
bool validUTF8(std::string_view s);

// Decodes the code point starting at s[i]; advances i. Invalid bytes give U+FFFD and advance by
// one.
char32_t decodeUTF8(std::string_view s, size_t& i);

// Appends the UTF-8 form of `cp`.
void appendUTF8(std::string& out, char32_t cp);
