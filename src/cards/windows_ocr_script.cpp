#include "cards/windows_ocr_script.h"

#include "util/base64.h"
#include "util/path_text.h"
#include "util/text.h"

namespace {

constexpr std::string_view kPathPlaceholder = "__CARDPATH64__";
constexpr std::string_view kMarker = "VELMORA_OCR64:";
constexpr size_t kMaxTextBytes = 200000;

// Every Windows Runtime call is asynchronous: each operation is turned into a task
// and waited for. The engine is Japanese when installed, else the user's languages.
constexpr std::string_view kScript = R"PS($ErrorActionPreference = 'Stop'
$ProgressPreference = 'SilentlyContinue'
try {
  $path = [Text.Encoding]::UTF8.GetString([Convert]::FromBase64String('__CARDPATH64__'))
  Add-Type -AssemblyName System.Runtime.WindowsRuntime
  $null = [Windows.Storage.StorageFile, Windows.Storage, ContentType = WindowsRuntime]
  $null = [Windows.Storage.FileAccessMode, Windows.Storage, ContentType = WindowsRuntime]
  $null = [Windows.Storage.Streams.IRandomAccessStream, Windows.Storage.Streams, ContentType = WindowsRuntime]
  $null = [Windows.Graphics.Imaging.BitmapDecoder, Windows.Graphics.Imaging, ContentType = WindowsRuntime]
  $null = [Windows.Graphics.Imaging.SoftwareBitmap, Windows.Graphics.Imaging, ContentType = WindowsRuntime]
  $null = [Windows.Media.Ocr.OcrEngine, Windows.Foundation, ContentType = WindowsRuntime]
  $null = [Windows.Media.Ocr.OcrResult, Windows.Foundation, ContentType = WindowsRuntime]
  $null = [Windows.Globalization.Language, Windows.Foundation, ContentType = WindowsRuntime]
  $asTask = [WindowsRuntimeSystemExtensions].GetMethods() | Where-Object {
    $_.Name -eq 'AsTask' -and $_.GetParameters().Count -eq 1 -and
    $_.GetParameters()[0].ParameterType.Name -eq 'IAsyncOperation`1' } | Select-Object -First 1
  function Await($operation, [Type]$type) {
    $task = $asTask.MakeGenericMethod($type).Invoke($null, @($operation))
    $null = $task.Wait(-1)
    $task.Result
  }
  $file = Await ([Windows.Storage.StorageFile]::GetFileFromPathAsync($path)) ([Windows.Storage.StorageFile])
  $stream = Await ($file.OpenAsync([Windows.Storage.FileAccessMode]::Read)) ([Windows.Storage.Streams.IRandomAccessStream])
  $bitmap = $null
  try {
    $decoder = Await ([Windows.Graphics.Imaging.BitmapDecoder]::CreateAsync($stream)) ([Windows.Graphics.Imaging.BitmapDecoder])
    $bitmap = Await ($decoder.GetSoftwareBitmapAsync()) ([Windows.Graphics.Imaging.SoftwareBitmap])
    $engine = $null
    $japanese = New-Object Windows.Globalization.Language 'ja-JP'
    if ([Windows.Media.Ocr.OcrEngine]::IsLanguageSupported($japanese)) {
      $engine = [Windows.Media.Ocr.OcrEngine]::TryCreateFromLanguage($japanese)
    }
    if ($null -eq $engine) { $engine = [Windows.Media.Ocr.OcrEngine]::TryCreateFromUserProfileLanguages() }
    if ($null -eq $engine) { throw 'no OCR engine' }
    $result = Await ($engine.RecognizeAsync($bitmap)) ([Windows.Media.Ocr.OcrResult])
    $bytes = [Text.Encoding]::UTF8.GetBytes([string]$result.Text)
    [Console]::Out.WriteLine('VELMORA_OCR64:' + [Convert]::ToBase64String($bytes))
  } finally {
    try { if ($null -ne $bitmap) { $bitmap.Dispose() } } catch {}
    try { $stream.Dispose() } catch {}
  }
  exit 0
} catch {
  [Console]::Error.WriteLine('Windows OCR recognition unavailable')
  exit 21
}
)PS";

std::string replaceAll(std::string_view text, std::string_view from, const std::string& to) {
  std::string out;
  for (size_t at = 0;;) {
    size_t found = text.find(from, at);
    out.append(text.substr(at, found - at));
    if (found == std::string_view::npos) return out;
    out += to;
    at = found + from.size();
  }
}

}  // namespace

std::string utf16LittleEndian(std::string_view text) {
  std::string out;
  auto unit = [&out](char32_t u) {
    out += static_cast<char>(u & 0xff);
    out += static_cast<char>((u >> 8) & 0xff);
  };
  for (size_t i = 0; i < text.size();) {
    char32_t c = decodeUTF8(text, i);
    if (c >= 0x10000) {
      c -= 0x10000;
      unit(0xD800 + (c >> 10));
      unit(0xDC00 + (c & 0x3ff));
    } else {
      unit(c);
    }
  }
  return out;
}

std::vector<std::string> windowsOCRArguments(const std::filesystem::path& image) {
  std::string path64 = base64Encode(utf8Path(image));
  std::string script = replaceAll(kScript, kPathPlaceholder, path64);
  return {"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand",
          base64Encode(utf16LittleEndian(script))};
}

Result<std::string> windowsOCRText(std::string_view output) {
  while (!output.empty()) {
    size_t end = output.find('\n');
    std::string line = trimSpace(output.substr(0, end));
    output = end == std::string_view::npos ? std::string_view() : output.substr(end + 1);
    if (line.rfind(kMarker, 0) != 0) continue;
    std::optional<std::string> text = base64Decode(trimSpace(line.substr(kMarker.size())));
    if (!text) return Error("Windows OCR answer is not Base64");
    if (text->size() > kMaxTextBytes) return Error("Windows OCR answer is too long");
    return std::move(*text);
  }
  return Error("Windows OCR gave no answer");
}
