// The single-instance rule: one running copy per logged-on user. On Windows it is
// the named mutex Local\VelmoraKestovaMondrelGuiInstance; elsewhere an flock on
// VelmoraKestovaMondrelGuiInstance.lock in $XDG_RUNTIME_DIR (or the configuration
// folder). Either way the system releases it when the process ends.
#pragma once

#include <filesystem>
#include <functional>

#include "util/result.h"

struct InstanceLock {
  bool alreadyRunning = false;  // another process holds the lock
  std::function<void()> release;
};

// Errors read "アプリの二重起動防止を初期化できません: " and the system's text.
Result<InstanceLock> acquireSingleInstance(const std::filesystem::path& configDir);
