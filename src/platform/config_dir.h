// Where the user's configuration lives: the roaming application-data folder on
// Windows; $XDG_CONFIG_HOME (when absolute) or $HOME/.config elsewhere.
#pragma once

#include <filesystem>

#include "util/result.h"

Result<std::filesystem::path> userConfigDir();
