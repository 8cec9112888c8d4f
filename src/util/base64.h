// Standard Base64 (RFC 4648 section 4, with padding) and SHA-256 in lower-case
// hexadecimal, over OpenSSL.
#pragma once

#include <optional>
#include <string>
#include <string_view>

std::string base64Encode(std::string_view bytes);

// Strict decoding: a length that is a multiple of four, only the standard alphabet,
// and at most two '=' at the very end; anything else (white space included) is
// std::nullopt.
std::optional<std::string> base64Decode(std::string_view text);

// 64 lower-case hexadecimal characters.
std::string sha256Hex(std::string_view bytes);
