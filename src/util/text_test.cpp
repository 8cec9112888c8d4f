#include "util/text.h"

#include <gtest/gtest.h>

TEST(Text, NormalizeTrimsLowersAndTurnsIdeographicSpaces) {
  EXPECT_EQ(normalize("\xE3\x80\x80 ＡＢＣ株式会社 Tokyo\xE3\x80\x80"), "ａｂｃ株式会社 tokyo");
  EXPECT_EQ(normalize("  \t"), "");
  EXPECT_EQ(normalize("東京都\xE3\x80\x80港区"), "東京都 港区");
}

TEST(Text, OnlyDigitsAndImportKey) {
  EXPECT_EQ(onlyDigits("03-1234-5678 (代表)"), "0312345678");
  EXPECT_EQ(onlyDigits("０３"), "");  // full-width digits are not ASCII digits
  EXPECT_EQ(importKey(" ABC ", "03-1111-2222", "東京都\xE3\x80\x80港区"),
            "abc|0311112222|東京都 港区");
}

TEST(Text, CodePointsAndValidity) {
  EXPECT_EQ(codePointCount("あいう"), 3u);
  EXPECT_EQ(codePointCount("a\xF0\x9F\x98\x80"), 2u);
  EXPECT_TRUE(validUTF8("テスト"));
  EXPECT_FALSE(validUTF8("\xE3\x81"));
  EXPECT_FALSE(validUTF8("\xC0\xAF"));
}

TEST(Text, CutUTF8KeepsWholeCharacters) {
  EXPECT_EQ(cutUTF8("abc", 5), "abc");
  EXPECT_EQ(cutUTF8("abc", 2), "ab");
  EXPECT_EQ(cutUTF8("あいう", 6), "あい");
  EXPECT_EQ(cutUTF8("あいう", 5), "あ");  // the second character would be cut
  EXPECT_EQ(cutUTF8("aあ", 2), "a");
}
