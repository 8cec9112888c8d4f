#include "storage/search_text.h"

#include <gtest/gtest.h>

TEST(SearchText, NeedleKinds) {
  struct Case {
    std::string query;
    NeedleKind kind;
    std::string text;
  };
  const Case cases[] = {
      {"林", NeedleKind::kShort, "林"},
      {"田中", NeedleKind::kShort, "田中"},
      {"AB", NeedleKind::kShort, "ab"},
      {"田中太郎", NeedleKind::kPhrase, "田中太郎"},
      {"Kestova Inc", NeedleKind::kPhrase, "kestova inc"},
      {"03-1234", NeedleKind::kPhrase, "03-1234"},
      {"a\"b", NeedleKind::kPhrase, "a\"b"},
      {"%_", NeedleKind::kShort, "%_"},
      {"ＡＢＣ", NeedleKind::kPhrase, "ＡＢＣ"},  // only ASCII letters are lowered
      {"a\x01"
       "b",
       NeedleKind::kScan,
       "a\x01"
       "b"},
      {"tab\there", NeedleKind::kScan, "tab\there"},
      {"\xFF\xFE", NeedleKind::kScan, "\xFF\xFE"},
      {"\xEF\xBF\xBF", NeedleKind::kScan, "\xEF\xBF\xBF"},  // U+FFFF
      {"\xC2\x85", NeedleKind::kScan, "\xC2\x85"},          // a C1 control
  };
  for (const Case& c : cases) {
    SearchNeedle n = classifyNeedle(c.query);
    EXPECT_EQ(n.kind, c.kind) << c.query;
    EXPECT_EQ(n.text, c.text) << c.query;
  }
}

TEST(SearchText, DocumentKeepsValuesApart) {
  SearchDocument doc;
  doc.add("Tanaka");
  doc.add("");
  doc.add("line1\nline2");
  doc.add("Tanaka");  // a value given twice is kept once
  doc.add("\xFF");
  const std::string sep(1, kSearchSeparator);
  EXPECT_EQ(doc.text(), sep + sep + "line1" + sep + "line2" + sep + "tanaka" + sep + sep);
  EXPECT_EQ(SearchDocument().text(), sep);
}

TEST(SearchText, FtsStringAndPrefixEnd) {
  EXPECT_EQ(ftsString("abc"), "\"abc\"");
  EXPECT_EQ(ftsString("a\"b"), "\"a\"\"b\"");
  EXPECT_EQ(prefixEnd("ab"), "ac");
  EXPECT_EQ(prefixEnd("林"), "\xE6\x9E\x98");  // 林 is E6 9E 97
}
