/*
 * Table tests for the two rules that shape exported text: which cells excelSafeCSVCell marks with
 * an apostrophe, and which fields appendCSVRecord quotes and how it escapes them.
 */
#include "calling/csv_export.h"

#include <gtest/gtest.h>

// Full-width ＝ and a leading U+3000 are not formula starts, and a cell that already begins with an
// apostrophe is returned unchanged.
TEST(ExcelSafeCSVCell, PrefixesCellsASpreadsheetWouldReadAsFormulas) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"=SUM(A1)", "'=SUM(A1)"},
      {"+81-3-1234-5678", "'+81-3-1234-5678"},
      {"-5", "'-5"},
      {"@user", "'@user"},
      {" =1", "' =1"},
      {" \r\n\t+1", "' \r\n\t+1"},
      {"\tplain", "'\tplain"},
      {"\rplain", "'\rplain"},
      {"\nplain", "'\nplain"},
      {"   ", "   "},
      {"a=b", "a=b"},
      {"03-1234-5678", "03-1234-5678"},
      {"'=x", "'=x"},
      {"\u3000=1", "\u3000=1"},  // only ASCII blanks are skipped
      {"＝全角", "＝全角"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(excelSafeCSVCell(in), out) << in;
}

// Only leading white space forces quotes: "trail " and "'\ttab" stay bare, while a leading space,
// U+3000 or U+00A0 is quoted.
TEST(AppendCSVRecord, QuotesOnlyWhatNeedsIt) {
  const std::pair<std::vector<std::string>, std::string> cases[] = {
      {{"a", "b"}, "a,b\n"},
      {{"", "x", ""}, ",x,\n"},
      {{"a,b"}, "\"a,b\"\n"},
      {{"say \"hi\""}, "\"say \"\"hi\"\"\"\n"},
      {{"two\nlines"}, "\"two\nlines\"\n"},
      {{"cr\rhere"}, "\"cr\rhere\"\n"},
      {{" lead"}, "\" lead\"\n"},
      {{"\u3000全角"}, "\"\u3000全角\"\n"},
      {{"\u00A0nbsp"}, "\"\u00A0nbsp\"\n"},
      {{"\\."}, "\"\\.\"\n"},
      {{"\\.x"}, "\\.x\n"},
      {{"trail "}, "trail \n"},
      {{"'\ttab"}, "'\ttab\n"},
  };
  for (const auto& [fields, line] : cases) {
    std::string out;
    appendCSVRecord(out, fields);
    EXPECT_EQ(out, line) << fields[0];
  }
}
