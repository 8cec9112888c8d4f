// Secrets drawn from the operating system's random source, and their comparison.
#pragma once

#include <string>
#include <string_view>

// 24 random bytes as 48 lowercase hexadecimal characters. The random source
// failing is not something a caller can handle: this throws RandomSourceFailure,
// which ends the process at start-up and drops the one connection inside a request.
std::string newToken();

struct RandomSourceFailure {};

// Fills `out` with `n` random bytes; throws RandomSourceFailure like newToken.
void secureRandomBytes(unsigned char* out, size_t n);

// Byte-for-byte equality whose time does not depend on where the texts differ.
bool constantTimeEquals(std::string_view a, std::string_view b);
