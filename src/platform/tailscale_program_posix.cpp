/*
 * Finds the command-line program by name on the search path only.
 */
#include "platform/tailscale_program.h"

#include "platform/child_process.h"

std::filesystem::path findTailscaleProgram() {
  return findOnPath("tailscale");
}
