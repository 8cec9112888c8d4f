// Percent-encoding of query components, and decoding of texts that the browser
// sends encoded in request headers.
#pragma once

#include <optional>
#include <string>
#include <string_view>

// Decodes `s` as a query component: "+" is a space and "%XY" the byte 0xXY.
// A "%" not followed by two hexadecimal digits makes the text undecodable
// (std::nullopt).
std::optional<std::string> queryUnescape(std::string_view s);

// Encodes every byte of `s` but the unreserved ones (letters, digits, "-._~")
// as "%XY".
std::string queryEscape(std::string_view s);

// Encodes `s` as the path of a URI: like queryEscape, but "/" and the
// sub-delimiters "$&+,:;=@" stay as they are ("?", "#" and "%" are encoded).
std::string pathEscape(std::string_view s);
