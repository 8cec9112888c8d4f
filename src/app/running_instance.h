// current_ui.json: the running instance's address and proof. A second launch
// reads it and asks that address for /api/config; only a server that answers with
// the same proof is trusted to be us, so a stale or planted record cannot send the
// browser elsewhere.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "util/result.h"

struct instanceInfo {
  std::string url;
  std::string proof;
};

std::filesystem::path instanceRecordPath(const std::filesystem::path& dataDir);

// Writes the record (create or truncate, 0600): {"url":...,"proof":...} and a newline.
Status persistInstanceURL(const std::filesystem::path& dataDir, const std::string& url,
                          const std::string& proof);

// The recorded URL, once the server there has proved it wrote the record.
Result<std::string> findRunningInstance(
    const std::filesystem::path& dataDir,
    std::chrono::milliseconds timeout = std::chrono::seconds(1));

// Checks the shape of a record without any network request.
Status checkInstanceRecord(const instanceInfo& info);
