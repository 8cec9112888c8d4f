// Owner-only folders: mode 0700 on POSIX; on Windows an access list that grants
// the current user alone, with no entries inherited from the parent, which files
// created inside inherit. Errors carry only the system's own text.
#pragma once

#include <filesystem>
#include <string>

#include "util/result.h"

// Creates one folder (its parent must exist). One that exists already is left as it is.
Status makePrivateDir(const std::filesystem::path& path);

// Creates a new folder in `parent` named `prefix` and six random characters, as
// mkdtemp does, and returns its path.
Result<std::filesystem::path> makeUniquePrivateDir(const std::filesystem::path& parent,
                                                   const std::string& prefix);
