// Text at the Win32 boundary: the program's UTF-8 to and from the UTF-16 that the
// wide (W) functions take, and the system's message for an error code.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <string_view>

std::wstring widen(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// A path from UTF-8 text (std::filesystem reads narrow text in the ANSI code page).
std::filesystem::path pathFromUtf8(std::string_view utf8);

// FormatMessageW's text for `code`, without the trailing line break.
std::string systemErrorText(DWORD code);
