// Decimal integers typed or sent as text (query parameters, ids in bodies).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// An optional sign followed by decimal digits that fits in 64 bits; anything else
// (spaces, a second sign, a fraction, overflow) is std::nullopt.
std::optional<int64_t> parseInt64(std::string_view s);
