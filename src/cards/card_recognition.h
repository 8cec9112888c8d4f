// Text recognition of one card picture on this PC, by the first engine that gives
// text: Windows' own OCR (through its PowerShell script), then an installed
// Tesseract with the Japanese and English models. Each engine is a child process
// bounded by the caller's deadline; when the deadline passes the child and
// everything it started are killed. Nothing leaves the PC. Runs without any lock.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>

#include "util/result.h"

using OCRDeadline = std::chrono::steady_clock::time_point;

// The recognised text of the first engine that gives some (not blank), or an error
// when neither does. The caller tells a passed deadline from a failure by the clock.
Result<std::string> recognizeBusinessCard(OCRDeadline deadline, const std::filesystem::path& image);

// Windows OCR alone: its text (possibly blank), or an error when the engine does
// not exist here, cannot start, is killed or fails.
Result<std::string> recognizeWindowsCard(OCRDeadline deadline, const std::filesystem::path& image);

// The Tesseract program: `tesseract` on PATH, else the first installed copy the
// platform knows of. Error when there is none.
Result<std::filesystem::path> businessCardTesseract();
