/*
 * Looks for the executable in the install folder under each program-files variable in turn,
 * skipping unset or empty ones. If neither is found, it falls back to the search path.
 */
#include <cstdlib>
#include <system_error>

#include "platform/child_process.h"
#include "platform/tailscale_program.h"

std::filesystem::path findTailscaleProgram() {
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)"}) {
    const char* folder = std::getenv(variable);
    if (folder == nullptr || *folder == '\0') continue;
    std::filesystem::path candidate = std::filesystem::path(folder) / "Tailscale" / "tailscale.exe";
    std::error_code ec;
    if (std::filesystem::exists(candidate, ec) && !std::filesystem::is_directory(candidate, ec)) {
      return candidate;
    }
  }
  return findOnPath("tailscale");
}
