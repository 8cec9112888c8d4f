// Where the Tailscale command-line program is: on Windows tailscale.exe under
// "Tailscale" in %ProgramFiles% or %ProgramFiles(x86)%, else (and elsewhere)
// "tailscale" on the search path. An empty path when there is none.
#pragma once

#include <filesystem>

std::filesystem::path findTailscaleProgram();
