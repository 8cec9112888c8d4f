#include "cards/card_recognition.h"

#include <system_error>

#include "cards/windows_ocr_script.h"
#include "platform/child_process.h"
#include "platform/ocr.h"
#include "util/path_text.h"
#include "util/text.h"

namespace {

// Runs one engine to its end within the deadline; everything it wrote on both
// streams is its answer.
Result<std::string> runEngine(std::vector<std::string> argv, OCRDeadline deadline,
                              const std::filesystem::path& workDir) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      deadline - std::chrono::steady_clock::now());
  if (left.count() <= 0) return Error("OCR time limit passed");
  ChildRun run;
  std::string program = argv.front();
  run.argv = std::move(argv);
  run.timeLimit = left;
  run.workDir = workDir;
  Result<ChildResult> done = runChild(run);
  if (!done.ok()) return done.error();
  const ChildResult& r = done.value();
  if (r.timedOut) return Error(program + ": killed at the time limit");
  if (r.exitCode != 0) {
    return Error(program + ": exit status " + std::to_string(r.exitCode) + ": " + r.err);
  }
  return r.out + r.err;
}

bool isProgramFile(const std::filesystem::path& p) {
  std::error_code ec;
  return std::filesystem::exists(p, ec) && !std::filesystem::is_directory(p, ec);
}

}  // namespace

Result<std::string> recognizeWindowsCard(OCRDeadline deadline, const std::filesystem::path& image) {
  std::filesystem::path shell = windowsOCRShell();
  if (shell.empty()) return Error("Windows OCR is not available on this system");
  std::vector<std::string> argv = windowsOCRArguments(image);
  argv.insert(argv.begin(), utf8Path(shell));
  Result<std::string> output = runEngine(std::move(argv), deadline, {});
  if (!output.ok()) return output.error();
  return windowsOCRText(output.value());
}

Result<std::filesystem::path> businessCardTesseract() {
  std::filesystem::path onPath = findOnPath("tesseract");
  if (!onPath.empty()) return onPath;
  for (const std::filesystem::path& p : tesseractInstallPaths()) {
    if (isProgramFile(p)) return p;
  }
  return Error("tesseract not found");
}

Result<std::string> recognizeBusinessCard(OCRDeadline deadline,
                                          const std::filesystem::path& image) {
  Result<std::string> windows = recognizeWindowsCard(deadline, image);
  if (windows.ok() && !trimSpace(windows.value()).empty()) return windows;
  Result<std::filesystem::path> tesseract = businessCardTesseract();
  if (!tesseract.ok()) return tesseract.error();
  Result<std::string> text = runEngine(
      {utf8Path(tesseract.value()), utf8Path(image), "stdout", "-l", "jpn+eng", "--psm", "11"},
      deadline, image.parent_path());
  if (text.ok() && trimSpace(text.value()).empty()) return Error("tesseract: no text recognised");
  return text;
}
