// Where the text recognition engines of card pictures live on this system. The
// first engine is Windows' own OCR, reached through PowerShell; systems without it
// have no program for it, and that engine then fails at once. The second is an
// installed Tesseract: looked up on PATH first, then in the places below.
#pragma once

#include <filesystem>
#include <vector>

// The PowerShell program that runs the Windows OCR script (looked up on PATH when it
// has no folder), or an empty path where Windows OCR does not exist.
std::filesystem::path windowsOCRShell();

// Where an installed Tesseract may be besides PATH, in the order to try: on Windows
// Tesseract-OCR\tesseract.exe under %ProgramFiles% and %ProgramFiles(x86)%; none elsewhere.
std::vector<std::filesystem::path> tesseractInstallPaths();
