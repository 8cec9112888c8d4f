/*
 * Checks the text helpers against fixed expected values. It also checks that normalizedEquals and
 * sameDigits, which compare without building the normalized text, answer exactly as comparing
 * normalize or onlyDigits output would, over every pair drawn from a list of samples.
 */
#include "util/text.h"

#include <gtest/gtest.h>

TEST(Text, NormalizeTrimsLowersAndTurnsIdeographicSpaces) {
  // Only the ends are trimmed. Full-width letters lower to full-width letters, not to ASCII, and
  // the inner ASCII space is kept.
  EXPECT_EQ(normalize("\xE3\x80\x80 ＡＢＣ株式会社 Tokyo\xE3\x80\x80"), "ａｂｃ株式会社 tokyo");
  EXPECT_EQ(normalize("  \t"), "");
  // The space in the middle is converted rather than removed, since trimming touches only the
  // ends.
  EXPECT_EQ(normalize("東京都\xE3\x80\x80港区"), "東京都 港区");
}

TEST(Text, OnlyDigitsAndImportKey) {
  EXPECT_EQ(onlyDigits("03-1234-5678 (代表)"), "0312345678");
  EXPECT_EQ(onlyDigits("０３"), "");  // full-width digits are not ASCII digits
  // The key joins the three normalized parts with '|'. The phone's hyphens vanish and the name's
  // outer blanks are trimmed.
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
  // Each of these characters takes three bytes in UTF-8, so a 6-byte cap keeps two of them and a
  // 5-byte cap keeps one.
  EXPECT_EQ(cutUTF8("あいう", 6), "あい");
  EXPECT_EQ(cutUTF8("あいう", 5), "あ");  // the second character would be cut
  // A cap of 2 falls inside the three-byte character that starts at byte 1, so only the ASCII
  // letter survives.
  EXPECT_EQ(cutUTF8("aあ", 2), "a");
}

// The scan helpers must agree with normalize and onlyDigits on every input,
// including the white space, case and invalid bytes that normalize handles.
TEST(Text, NormalizedEqualsAgreesWithNormalize) {
  const char* raws[] = {"株式会社テスト",
                        "  株式会社テスト\xE3\x80\x80",
                        "\xE3\x80\x80株式会社\xE3\x80\x80テスト",
                        "ＡＢＣ商事",
                        "ａｂｃ商事",
                        "Tokyo Trading",
                        "tokyo trading ",
                        "tokyo  trading",
                        "",
                        " \t ",
                        "\xFF\xFE",
                        "株式会社テス",
                        "株式会社テストX",
                        "ÀÉ Ω Д"};
  for (const char* a : raws) {
    for (const char* b : raws) {
      std::string target = normalize(b);
      // Each target comes from normalize itself, which meets normalizedEquals' precondition.
      // Pairing every sample with every other covers both equal and unequal outcomes.
      EXPECT_EQ(normalizedEquals(a, target), normalize(a) == target) << a << " vs " << b;
    }
  }
}

TEST(Text, SameDigitsAgreesWithOnlyDigits) {
  const char* phones[] = {"03-1234-5678", "(03)1234-5678",  "0312345678",
                          "03-1234-567",  "03-1234-56789",  "",
                          "代表",         "+81-3-1234-5678"};
  for (const char* a : phones) {
    for (const char* b : phones) {
      std::string digits = onlyDigits(b);
      // The expected answer is always computed by onlyDigits, so punctuation, prefixes and missing
      // digits are judged the same way by both.
      EXPECT_EQ(sameDigits(a, digits), onlyDigits(a) == digits) << a << " vs " << b;
    }
  }
}
