/*
 * Draws random bytes from OpenSSL's RAND_bytes, turns 24 of them into a hex token, and compares
 * secrets with CRYPTO_memcmp.
 */
#include "util/token.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

void secureRandomBytes(unsigned char* out, size_t n) {
  if (RAND_bytes(out, static_cast<int>(n)) != 1) throw RandomSourceFailure{};
}

std::string newToken() {
  unsigned char raw[24];
  secureRandomBytes(raw, sizeof raw);
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  out.reserve(48);
  for (unsigned char b : raw) {
    // The high nibble comes first, so byte 0x3c gives "3c".
    out.push_back(kHex[b >> 4]);
    out.push_back(kHex[b & 15]);
  }
  return out;
}

bool constantTimeEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  if (a.empty()) return true;
  return CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}
