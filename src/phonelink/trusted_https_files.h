// The operator's material for the trusted LAN HTTPS mode, in the data folder's
// `trusted_https`: settings.json with the host name, fullchain.pem and
// privkey.pem. Each must be a regular file of a bounded size (a link is
// refused, not followed, so the folder cannot be pointed at other files); the
// material is read at each start and held only in memory.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

#include "phonelink/trusted_certificate.h"

// The whole file when `path` is a regular file (links not followed) of 1 to
// `limit` bytes.
Result<std::string> readBoundedRegularFile(const std::filesystem::path& path, int64_t limit);

struct TrustedLANMaterial {
  std::string hostname;
  TrustedIdentity identity;
};

Result<TrustedLANMaterial> loadTrustedLANMaterial(const std::filesystem::path& dataDir,
                                                  X509_STORE* roots);
