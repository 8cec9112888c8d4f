// Card pictures stored with leads, through /api/business-card/links: fills of
// empty fields with their history, review items for differing values (read back
// through /api/import-reviews), duplicate pictures, the five-card limit, the
// stored picture and its name, the do-not-call index, the identity key, one
// transaction per card, the match search, and every refusal with its status.
#include <gtest/gtest.h>

#include "card_fixtures.h"
#include "cards/image_decoder.h"
#include "lead_fixtures.h"

using namespace testing_app;

namespace {

const char* const kLinks = "/api/business-card/links";

using Fields = std::vector<std::pair<std::string, std::string>>;

Reply attach(AppProcess& app, const std::string& leadID, const std::string& picture,
             Fields fields = {}, const std::string& fileName = "card.png") {
  fields.insert(fields.begin(), {"lead_id", leadID});
  return postMultipart(app, kLinks,
                       multipartBody(fields, UploadFile{"card", fileName, "image/png", picture}));
}

std::string errorOf(const Reply& r) {
  return r.json().value("error", "");
}

std::string count(const TempHome& home, const std::string& table) {
  return sqlValue(home.databasePath(), "SELECT count(*) FROM " + table);
}

struct LinksTest : ::testing::Test {
  LinksTest() {
    initDatabase(home);
    sqlExec(home.databasePath(),
            leadInsertSQL({{"name", "青空商事"},
                           {"phone", "03-1111-2222"},
                           {"email", "Info@Aozora.example"},
                           {"website", "   "},
                           {"contact_name", "山田　太郎"},
                           {"import_key", "青空商事|0311112222|"}}) +
                leadInsertSQL({{"name", "森の木工房"}, {"address", "東京都港区1-1"}}));
  }
  TempHome home;
};

TEST_F(LinksTest, AttachFillsEmptyFieldsAndFilesReviewsForDifferingOnes) {
  AppProcess app(home);
  std::string picture = pngOf(300, 200);
  Fields fields = {{"industry", " 卸売 "},
                   {"contact", " 山田 太郎 "},             // equal once normalised: nothing
                   {"email", "INFO@aozora.example"},       // equal but for case: nothing
                   {"website", "https://aozora.example"},  // stored blanks count as a value
                   {"fax", "03-1111-2223"},
                   {"phone", "03-9999-0000"},  // differs from the stored phone
                   {"representative_name", ""}};
  Reply r = attach(app, "1", picture, fields);
  ASSERT_EQ(r.status, 200) << r.body;
  EXPECT_EQ(r.body,
            "{\"ok\":true,\"lead_id\":\"1\",\"filled\":2,\"conflicts\":2,\"duplicate_image\":false}"
            "\n");
  fs::path db = home.databasePath();
  EXPECT_EQ(
      sqlRows(db, "SELECT industry, fax, phone, website, import_key FROM leads WHERE id=1")[0],
      (std::vector<std::string>{"卸売", "03-1111-2223", "03-1111-2222", "   ",
                                "青空商事|0311112222|"}));
  EXPECT_EQ(sqlValue(db,
                     "SELECT group_concat(field_name || '=' || old_value || '>' || new_value || "
                     "'@' || origin, ';') FROM (SELECT * FROM lead_field_changes ORDER BY id)"),
            "industry=>卸売@名刺OCR・目視確認;fax=>03-1111-2223@名刺OCR・目視確認");

  Reply reviews = app.get("/api/import-reviews");
  ASSERT_EQ(reviews.status, 200);
  auto items = reviews.json()["items"];
  ASSERT_EQ(items.size(), 2u) << reviews.body;
  EXPECT_EQ(items[0]["field"], "phone");
  EXPECT_EQ(items[0]["existing"], "03-1111-2222");
  EXPECT_EQ(items[0]["incoming"], "03-9999-0000");
  EXPECT_EQ(items[0]["source"], "名刺OCR");
  EXPECT_EQ(items[0]["reason"], "既存値との違い（自動上書きなし）");
  EXPECT_EQ(items[0]["lead_name"], "青空商事");
  EXPECT_EQ(items[1]["field"], "website");
  EXPECT_EQ(items[1]["existing"], "   ");

  // The same picture again: no second card, the review is not filed twice but still
  // counts, and fields filled meanwhile are now present.
  Reply again = attach(app, "1", picture, {{"phone", "03-9999-0000"}, {"industry", "小売"}});
  ASSERT_EQ(again.status, 200) << again.body;
  EXPECT_EQ(again.body,
            "{\"ok\":true,\"lead_id\":\"1\",\"filled\":0,\"conflicts\":2,\"duplicate_image\":true}"
            "\n");
  EXPECT_EQ(count(home, "lead_card_images"), "1");
  EXPECT_EQ(count(home, "lead_import_reviews"), "3");

  // The lead id comes back as it was sent.
  Reply plus = attach(app, "+1", pngOf(300, 200, 1));
  ASSERT_EQ(plus.status, 200) << plus.body;
  EXPECT_EQ(plus.json()["lead_id"], "+1");
}

TEST_F(LinksTest, StoredPicturesComeBackScaledAsJPEGUnderTheirBaseName) {
  AppProcess app(home);
  struct Case {
    std::string picture;
    std::string fileName;
    uint32_t width, height;
    std::string storedName;
  } cases[] = {
      {pngOf(3000, 2000), "C:\\fakepath\\名刺.png", 1600, 1066, "名刺.png"},
      {pngOf(1600, 1600, 1), "../../etc/card\x01\x7f.png", 1600, 1600, "card__.png"},
      {pngOf(200, 100, 2, 0), std::string(200, 'a') + ".png", 200, 100, std::string(150, 'a')},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(attach(app, "2", c.picture, {}, c.fileName).status, 200) << c.fileName;
  }
  Reply list = app.get(std::string(kLinks) + "?lead_id=2");
  ASSERT_EQ(list.status, 200) << list.body;
  auto cards = list.json()["cards"];
  ASSERT_EQ(cards.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    const Case& c = cases[2 - i];  // newest first
    EXPECT_EQ(cards[i]["filename"], c.storedName);
    EXPECT_FALSE(cards[i]["added_at"].get<std::string>().empty());
    Reply image =
        app.get(std::string(kLinks) + "?lead_id=2&image=" + cards[i]["id"].get<std::string>());
    ASSERT_EQ(image.status, 200);
    EXPECT_EQ(image.header("Content-Type"), "image/jpeg");
    EXPECT_EQ(image.header("Cache-Control"), "no-store");
    Result<ImageHeader> header = readImageHeader(image.body);
    ASSERT_TRUE(header.ok());
    EXPECT_EQ(header.value().type, ImageType::kJPEG);
    EXPECT_EQ(header.value().width, c.width);
    EXPECT_EQ(header.value().height, c.height);
  }
  // The transparent picture is stored over white.
  Result<RGBAImage> pixels = decodeScaled(
      app.get(std::string(kLinks) + "?lead_id=2&image=" + cards[0]["id"].get<std::string>()).body,
      {200, 100});
  ASSERT_TRUE(pixels.ok());
  EXPECT_GE(pixels.value().pixels[0], 250);

  // Another lead's card, bad ids, no cards.
  std::string otherLead =
      std::string(kLinks) + "?lead_id=1&image=" + cards[0]["id"].get<std::string>();
  struct Refusal {
    std::string query;
    int status;
    std::string error;
  } refusals[] = {
      {otherLead, 404, "名刺がありません"},
      {std::string(kLinks) + "?lead_id=x&image=1", 404, "企業IDが不正です"},
      {std::string(kLinks) + "?lead_id=2&image=0", 404, "名刺IDが不正です"},
      {std::string(kLinks) + "?lead_id=0", 400, "企業IDが不正です"},
      {std::string(kLinks), 400, "企業IDが不正です"},
  };
  for (const Refusal& r : refusals) {
    Reply got = app.get(r.query);
    EXPECT_EQ(got.status, r.status) << r.query;
    EXPECT_EQ(errorOf(got), r.error) << r.query;
  }
  EXPECT_EQ(app.get(std::string(kLinks) + "?lead_id=999").body, "{\"cards\":[]}\n");
}

TEST_F(LinksTest, TheSixthCardIsRefusedAndLeavesNothing) {
  AppProcess app(home);
  for (uint32_t seed = 0; seed < 5; ++seed) {
    ASSERT_EQ(attach(app, "2", pngOf(120, 80, seed)).status, 200) << seed;
  }
  Reply sixth = attach(app, "2", pngOf(120, 80, 5), {{"industry", "製造"}});
  EXPECT_EQ(sixth.status, 400);
  EXPECT_EQ(errorOf(sixth), "名刺は1社5枚までです。既存の名刺を確認してください");
  EXPECT_EQ(count(home, "lead_card_images"), "5");
  EXPECT_EQ(sqlValue(home.databasePath(), "SELECT industry FROM leads WHERE id=2"), "");
  EXPECT_EQ(count(home, "lead_field_changes"), "0");
  EXPECT_EQ(app.get(std::string(kLinks) + "?lead_id=2").json()["cards"].size(), 5u);
  // A picture already stored is no sixth card.
  Reply known = attach(app, "2", pngOf(120, 80, 3), {{"industry", "製造"}});
  ASSERT_EQ(known.status, 200) << known.body;
  EXPECT_EQ(known.json()["duplicate_image"], true);
}

TEST_F(LinksTest, IdentityKeyDoNotCallAndOneTransactionPerCard) {
  fs::path db = home.databasePath();
  sqlExec(db,
          leadInsertSQL({{"name", "森の木工房"},
                         {"phone", "06-5555-0000"},
                         {"address", "東京都港区1-1"},
                         {"import_key", "森の木工房|0655550000|東京都港区1-1"}}) +
              "UPDATE leads SET do_not_call=1 WHERE id=2;" +
              leadInsertSQL({{"name", "名無し食堂"}, {"import_key", "名無し食堂|||list.csv|7"}}) +
              leadInsertSQL({{"name", "名無し食堂"}}));
  AppProcess app(home);

  // Filling the phone would give lead 2 the key of lead 3: nothing of the card stays.
  Reply clash = attach(app, "2", pngOf(300, 200), {{"phone", "06-5555-0000"}, {"fax", "06-1"}});
  EXPECT_EQ(clash.status, 400);
  EXPECT_EQ(errorOf(clash), "補完先が別の登録企業と重複するため更新を中止しました");
  EXPECT_EQ(count(home, "lead_card_images"), "0");
  EXPECT_EQ(count(home, "lead_field_changes"), "0");
  EXPECT_EQ(sqlValue(db, "SELECT phone || '|' || fax FROM leads WHERE id=2"), "|");
  EXPECT_EQ(count(home, "dnc_numbers"), "0");

  // A do-not-call lead whose phone is filled blocks the new number.
  Reply filled = attach(app, "2", pngOf(300, 200), {{"phone", "06-7777-8888"}});
  ASSERT_EQ(filled.status, 200) << filled.body;
  EXPECT_EQ(sqlValue(db, "SELECT import_key FROM leads WHERE id=2"),
            "森の木工房|0677778888|東京都港区1-1");
  EXPECT_EQ(sqlValue(db, "SELECT group_concat(phone_digits) FROM dnc_numbers"), "0677778888");

  // A card that leaves phone and address alone keeps the key, even one made unique
  // by its import (it would clash with lead 5's key if recomputed).
  Reply email = attach(app, "4", pngOf(300, 200, 1), {{"email", "shokudo@example.com"}});
  ASSERT_EQ(email.status, 200) << email.body;
  EXPECT_EQ(sqlValue(db, "SELECT import_key FROM leads WHERE id=4"), "名無し食堂|||list.csv|7");
}

TEST_F(LinksTest, RefusedUploads) {
  AppProcess app(home);
  std::string png = pngOf(300, 200);
  std::string multipart = "multipart/form-data; boundary=" + kBoundary;
  struct Case {
    const char* what;
    std::string body;
    std::string error;
  } cases[] = {
      {"lead id not a number", multipartBody({{"lead_id", "abc"}}, UploadFile{.data = png}),
       "対象企業IDが不正です"},
      {"lead id zero", multipartBody({{"lead_id", "0"}}, UploadFile{.data = png}),
       "対象企業IDが不正です"},
      {"no such lead", multipartBody({{"lead_id", "999"}}, UploadFile{.data = png}),
       "企業が見つかりません"},
      {"empty picture", multipartBody({{"lead_id", "1"}}, UploadFile{.data = ""}),
       "画像は8MB以下を選んでください"},
      {"picture over 8 MiB",
       multipartBody({{"lead_id", "1"}},
                     UploadFile{.data = png + std::string(8 * 1024 * 1024, 'x')}),
       "画像が大きすぎます"},
      {"GIF", multipartBody({{"lead_id", "1"}}, UploadFile{.data = "GIF89a\x01\x00\x01\x00"}),
       "JPEG/PNG画像のみ登録できます"},
      {"too narrow", multipartBody({{"lead_id", "1"}}, UploadFile{.data = pngOf(59, 100)}),
       "画像の大きさまたは形式が不正です"},
      {"value over 350 characters",
       multipartBody({{"lead_id", "2"}, {"contact", std::string(351, 'x')}},
                     UploadFile{.data = png}),
       "contactの文字数が多すぎます"},
      {"no card file", multipartBody({{"lead_id", "1"}}, std::nullopt), "http: no such file"},
      {"no closing boundary",
       multipartBody({{"lead_id", "1"}}, UploadFile{.data = png}).substr(0, 200),
       "multipart: closing boundary missing"},
  };
  for (const Case& c : cases) {
    Reply r = postMultipart(app, kLinks, c.body, multipart);
    EXPECT_EQ(r.status, 400) << c.what << ": " << r.body;
    EXPECT_EQ(errorOf(r), c.error) << c.what;
  }
  // A picture cut short fails with the decoder's own message.
  Reply cut = attach(app, "1", png.substr(0, png.size() - 20));
  EXPECT_EQ(cut.status, 400);
  EXPECT_EQ(errorOf(cut).rfind("png: ", 0), 0u) << cut.body;

  EXPECT_EQ(count(home, "lead_card_images"), "0");
  EXPECT_EQ(count(home, "lead_field_changes"), "0");
  Reply wrong = app.send("PUT", kLinks, "");
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.body, "");
}

TEST_F(LinksTest, MatchSearch) {
  sqlExec(home.databasePath(),
          leadInsertSQL({{"name", "Aozora Trading"},
                         {"phone", "(03) 1111−2222"},
                         {"corporate_number", "1234567890123"}}) +
              leadInsertSQL({{"name", "別会社"}, {"address", "東京都港区1-1"}}));
  AppProcess app(home);
  auto matches = [&](std::map<std::string, std::string> query) {
    query["matches"] = "1";
    return app.get(std::string(kLinks) + queryString(query));
  };
  struct Case {
    std::map<std::string, std::string> query;
    std::string want;  // "id:reason" joined by spaces
  } cases[] = {
      {{{"corporate_number", "1234567890123"}, {"phone", "03-1111-2222"}},
       "1:電話番号一致 3:法人番号一致"},
      {{{"name", "　AOZORA trading "}}, "3:企業名一致（要確認）"},
      {{{"name", "該当なし"}, {"address", "東京都港区1-1"}},
       "2:住所一致（要確認） 4:住所一致（要確認）"},
      {{{"phone", "0311112222"}, {"address", "東京都港区1-1"}}, "1:電話番号一致 3:電話番号一致"},
      {{{"name", "該当なし"}}, ""},
  };
  for (const Case& c : cases) {
    Reply r = matches(c.query);
    ASSERT_EQ(r.status, 200) << r.body;
    std::string got;
    json answer = r.json();
    for (const auto& m : answer["matches"]) {
      got += (got.empty() ? "" : " ") + m["id"].get<std::string>() + ":" +
             m["reason"].get<std::string>();
    }
    EXPECT_EQ(got, c.want) << r.body;
  }
  Reply first = matches({{"corporate_number", "1234567890123"}});
  EXPECT_EQ(first.json()["matches"][0], json({{"id", "3"},
                                              {"name", "Aozora Trading"},
                                              {"phone", "(03) 1111−2222"},
                                              {"address", ""},
                                              {"reason", "法人番号一致"}}));
  for (const auto& query : std::vector<std::map<std::string, std::string>>{
           {{"address", "東京都港区1-1"}}, {{"phone", "03-1111"}}, {{"corporate_number", "123"}}}) {
    Reply refused = matches(query);
    EXPECT_EQ(refused.status, 400);
    EXPECT_EQ(errorOf(refused), "企業名、正しい電話番号、または13桁の法人番号を入力してください");
  }
}

}  // namespace
