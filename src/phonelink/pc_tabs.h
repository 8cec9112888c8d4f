// The rules for browser tabs that claim the phone: which kinds and tab ids are
// valid. The claims themselves live in the relay (ClaimPCTab and friends): any
// "callback" tab outranks every "main" tab, and within a kind the most recent
// claim wins.
#pragma once

#include <string>

inline constexpr const char* kTabMain = "main";
inline constexpr const char* kTabCallback = "callback";

// "main" or "callback".
bool validTabKind(const std::string& kind);

// 16 to 80 characters, each one of '-', '0'-'9', 'A'-'Z', 'a'-'z'.
bool validTabID(const std::string& tab);
