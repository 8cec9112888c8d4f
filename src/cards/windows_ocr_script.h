// The PowerShell program that runs Windows' own OCR engine on one picture, and
// the reading of its answer. The script gets the picture's path as Base64 of its
// UTF-8 bytes (so no quoting of the path can go wrong), and writes one line,
// VELMORA_OCR64: and the recognised text as Base64 of UTF-8; on any failure it
// writes a note to standard error and exits with status 21.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

// The arguments after the program: -NoLogo -NoProfile -NonInteractive
// -EncodedCommand and the script for `image` as Base64 of UTF-16LE.
std::vector<std::string> windowsOCRArguments(const std::filesystem::path& image);

// The recognised text from the script's output (both streams): the first line whose
// trimmed text begins with the marker, decoded. Errors: no marker line, Base64 that
// does not decode, or more than 200,000 bytes of text.
Result<std::string> windowsOCRText(std::string_view output);

// `text` (UTF-8) as UTF-16 little-endian bytes, as -EncodedCommand expects.
std::string utf16LittleEndian(std::string_view text);
