// The fatal start-up message: a modal message box on Windows (and a copy on
// standard error when the program was given one); standard error elsewhere.
#pragma once

#include <string>

inline constexpr const char* kNativeErrorCaption = "Velmora Kestova Lite - 起動できません";
inline constexpr const char* kNativeErrorHint =
    "\n\n詳細はアプリのデータフォルダーにある app.log を確認してください。";

void showNativeError(const std::string& message);
