#include "cards/windows_ocr_script.h"

#include <gtest/gtest.h>

#include "util/base64.h"

namespace {

// What PowerShell would run: the script back from its -EncodedCommand form.
std::string decodedScript(const std::vector<std::string>& args) {
  std::optional<std::string> utf16 = base64Decode(args.back());
  EXPECT_TRUE(utf16.has_value());
  std::string ascii;
  for (size_t i = 0; utf16 && i + 1 < utf16->size(); i += 2) {
    EXPECT_EQ((*utf16)[i + 1], '\0');  // the script itself is plain ASCII
    ascii += (*utf16)[i];
  }
  return ascii;
}

TEST(WindowsOCRScript, CarriesThePathAsBase64EverywhereThePlaceholderWas) {
  std::filesystem::path image =
      std::filesystem::u8path(u8"C:\\Temp\\velmora-card-ocr-1\\名刺 'x'.png");
  std::vector<std::string> args = windowsOCRArguments(image);
  ASSERT_EQ(args.size(), 5u);
  EXPECT_EQ(
      std::vector<std::string>(args.begin(), args.end() - 1),
      (std::vector<std::string>{"-NoLogo", "-NoProfile", "-NonInteractive", "-EncodedCommand"}));
  std::string script = decodedScript(args);
  EXPECT_EQ(script.find("__CARDPATH64__"), std::string::npos);
  std::u8string utf8 = image.u8string();
  EXPECT_NE(script.find("'" + base64Encode(std::string(utf8.begin(), utf8.end())) + "'"),
            std::string::npos);
  EXPECT_NE(script.find("exit 21"), std::string::npos);
}

TEST(WindowsOCRScript, UTF16LittleEndianWithSurrogatePairs) {
  EXPECT_EQ(utf16LittleEndian("A"), std::string("A\0", 2));
  EXPECT_EQ(utf16LittleEndian("名"), std::string("\x0d\x54", 2));
  EXPECT_EQ(utf16LittleEndian("\xF0\x9F\x93\x87"), std::string("\x3d\xd8\xc7\xdc", 4));  // U+1F4C7
}

TEST(WindowsOCRScript, ReadsTheFirstMarkerLine) {
  std::string text = "株式会社テスト\nTEL 03-1234-5678";
  struct Case {
    std::string output;
    bool ok;
    std::string text;
  } cases[] = {
      {"noise\r\n  VELMORA_OCR64: " + base64Encode(text) +
           " \r\nVELMORA_OCR64:" + base64Encode("2"),
       true, text},
      {"VELMORA_OCR64:", true, ""},
      {"VELMORA_OCR64:" + base64Encode(std::string(200000, 'a')), true, std::string(200000, 'a')},
      {"VELMORA_OCR64:" + base64Encode(std::string(200001, 'a')), false, ""},
      {"VELMORA_OCR64:not base64!", false, ""},
      {"Windows OCR recognition unavailable\n", false, ""},
      {"", false, ""},
  };
  for (const Case& c : cases) {
    Result<std::string> r = windowsOCRText(c.output);
    ASSERT_EQ(r.ok(), c.ok) << c.output.substr(0, 80);
    if (c.ok) {
      EXPECT_EQ(r.value(), c.text);
    }
  }
}

}  // namespace
