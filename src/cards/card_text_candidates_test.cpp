#include "cards/card_text_candidates.h"

#include <gtest/gtest.h>

namespace {

using Fields = std::map<std::string, std::string>;

TEST(CardTextCandidates, Table) {
  struct Case {
    const char* what;
    std::string text;
    Fields want;
  } cases[] = {
      {"a whole card as Tesseract reads it",
       "株式会社青空テクノロジー\n\n営業部 部長\n山田 太郎\n〒105-0011 東京都港区芝公園1-2-3\r\n"
       "TEL 03-1234-5678\nFAX 03-1234-5679\nyamada@aozora-tech.co.jp\n"
       "https://www.aozora-tech.co.jp/about\nEstimating resolution as 377\n",
       {{"name", "株式会社青空テクノロジー"},
        {"address", "〒105-0011 東京都港区芝公園1-2-3"},
        {"phone", "03-1234-5678"},
        {"fax", "03-1234-5679"},
        {"email", "yamada@aozora-tech.co.jp"},
        {"website", "https://www.aozora-tech.co.jp/about"}}},
      {"both labels on one line, which is no address",
       "東京都港区 TEL 03-1234-5678 FAX 03-1234-5679",
       {{"phone", "03-1234-5678"}, {"fax", "03-1234-5679"}}},
      {"full-width letters, digits, colon and dashes",
       "ＴＥＬ：０３－１２３４－５６７８",
       {{"phone", "03-1234-5678"}}},
      {"only the first number after a label counts, and a labelled line gets no other search",
       "TEL 03-1234-56 携帯 090-1234-5678",
       {}},
      {"a postal-code line joined to the street line",
       "〒105-0011\n東京都港区芝公園1-2-3",
       {{"address", "〒105-0011 東京都港区芝公園1-2-3"}}},
      {"a postal code alone", "〒105-0011", {{"address", "〒105-0011"}}},
      {"the end of a phone number is no postal code",
       "TEL 03-1111-2222\n090-1234-5678\n東京都港区芝公園1-2-3",
       {{"phone", "03-1111-2222"}, {"address", "東京都港区芝公園1-2-3"}}},
      {"a postal code after a phone number on one line",
       "TEL 03-1111-2222 〒105-0011",
       {{"phone", "03-1111-2222"}, {"address", "〒105-0011"}}},
      {"a postal code with a street but no prefecture",
       "105-0011 芝公園1-2-3",
       {{"address", "105-0011 芝公園1-2-3"}}},
      {"a title that is no prefix", "代表取締役社長 山田太郎", {}},
      {"the title with an ideographic space",
       "代表取締役　山田太郎",
       {{"representative_name", "山田太郎"}}},
      {"prefixed fields",
       "会社名：青空商事\n担当：佐藤 花子\n代表者: 山田 一郎\n法人番号 1234567890123",
       {{"name", "青空商事"},
        {"contact", "佐藤 花子"},
        {"representative_name", "山田 一郎"},
        {"corporate_number", "1234567890123"}}},
      {"an empty prefix falls back to the company words",
       "社名: \n有限会社みどり",
       {{"name", "有限会社みどり"}}},
      {"a company line longer than 70 characters", "株式会社" + std::string(67, 'a'), {}},
      {"a contact longer than 40 characters", "担当: " + std::string(41, 'x'), {}},
      {"thirteen digits without the label", "1234567890123", {}},
      {"an unlabelled number of 8 digits is passed over",
       "0120-12-34\n03-1234-5678",
       {{"phone", "03-1234-5678"}}},
      {"the first line wins",
       "a@example.com\nb@example.com\n06-1111-2222\n03-3333-4444",
       {{"email", "a@example.com"}, {"phone", "06-1111-2222"}}},
      {"no web address from a line with @",
       "mail: info@shop.co.jp www.shop.co.jp",
       {{"email", "info@shop.co.jp"}}},
      {"other labels",
       "℡ 0120-123-456 F: 0120-123-457",
       {{"phone", "0120-123-456"}, {"fax", "0120-123-457"}}},
      {"a line with an e-mail address is no address",
       "東京都港区 info@example.com",
       {{"email", "info@example.com"}}},
      {"a fax-like line is no address", "東京都港区 ファクシミリ", {}},
      {"an address line over 120 characters", "東京都港区" + std::string(116, 'x'), {}},
      {"blank text", " \n\r\n\t", {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cardTextCandidates(c.text), c.want) << c.what;
  }
}

TEST(CardTextCandidates, LabeledPhones) {
  struct Case {
    std::string line;
    std::string phone, fax;
    bool hasLabel;
  } cases[] = {
      {"TEL 03-1234-5678 FAX 03-1234-5679", "03-1234-5678", "03-1234-5679", true},
      {"Fax:03 1234 5679 / Tel:03 1234 5678", "03 1234 5678", "03 1234 5679", true},
      {"電話番号 090-1234-5678 ファックス 03-1234-5679", "090-1234-5678", "03-1234-5679", true},
      {"TEL 03-1234-56", "", "", true},
      {"hotel 03-1234-5678", "", "", false},  // \b keeps "tel" inside a word from being a label
      {"03-1234-5678", "", "", false},
      {"TEL 03-1111-2222 TEL 03-3333-4444", "03-1111-2222", "", true},
  };
  for (const Case& c : cases) {
    LabeledPhones got = cardLabeledPhones(c.line);
    EXPECT_EQ(got.phone, c.phone) << c.line;
    EXPECT_EQ(got.fax, c.fax) << c.line;
    EXPECT_EQ(got.hasLabel, c.hasLabel) << c.line;
  }
}

TEST(CardTextCandidates, NormalizesFullWidthFormsAndDashes) {
  EXPECT_EQ(normalizeCardOCRASCII("ＡＢＣ：１２３　ｘ‐‑–—−！～"), "ABC:123 x-----!~");
  EXPECT_EQ(normalizeCardOCRASCII("株式会社　ー〒"), "株式会社 ー〒");
}

}  // namespace
