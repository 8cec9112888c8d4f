#include "platform/command_line.h"

#include <gtest/gtest.h>

namespace {

TEST(QuoteWindowsArgument, QuotesOnlyWhatTheRuntimeWouldSplitOrStrip) {
  struct Case {
    const char* arg;
    const char* quoted;
  };
  const Case cases[] = {
      {"plain", "plain"},
      {"C:\\Program Files\\x.exe", "\"C:\\Program Files\\x.exe\""},
      {"", "\"\""},
      {"a\\b", "a\\b"},                      // no quote: backslashes stay single
      {"say \"hi\"", "\"say \\\"hi\\\"\""},  // quotes escaped
      {"a\\\"b", "\"a\\\\\\\"b\""},          // backslash before a quote: doubled, plus one
      {"dir with space\\",
       "\"dir with space\\\\\""},  // trailing backslash before the closing quote
      {"tab\there", "\"tab\there\""},
      {"日本語 フォルダ", "\"日本語 フォルダ\""},
  };
  for (const Case& c : cases) EXPECT_EQ(quoteWindowsArgument(c.arg), c.quoted) << c.arg;
}

TEST(QuoteWindowsArgument, JoinsArgumentsWithSpaces) {
  EXPECT_EQ(windowsCommandLine({"tesseract", "in file.png", "stdout", "-l", "jpn+eng"}),
            "tesseract \"in file.png\" stdout -l jpn+eng");
}

}  // namespace
