#include "cards/business_card_links.h"

#include <array>
#include <optional>

#include "calling/dnc_index.h"
#include "calling/import_reviews.h"
#include "cards/card_picture.h"
#include "cards/image_decoder.h"
#include "http/multipart.h"
#include "storage/search_index.h"
#include "storage/statement_cache.h"
#include "util/base64.h"
#include "util/integer_text.h"
#include "util/text.h"
#include "util/time_format.h"

const std::vector<std::string> kCardFieldKeys = {
    "industry", "contact",          "representative_name", "email",   "fax",
    "website",  "corporate_number", "list_source",         "address", "phone"};

namespace {

constexpr uint32_t kStoredLongestSide = 1600;
constexpr int kStoredQuality = 84;
constexpr size_t kMaxStoredBytes = 2 * 1024 * 1024;
constexpr int64_t kMaxCardsPerLead = 5;
constexpr size_t kMaxFieldChars = 350;
constexpr size_t kMaxStoredNameBytes = 150;
constexpr int kMaxMatchRows = 150;
constexpr size_t kMaxMatches = 20;

const char* const kHistoryOrigin = "名刺OCR・目視確認";
const char* const kReviewSource = "名刺OCR";
const char* const kReviewReason = "既存値との違い（自動上書きなし）";

// The lead column each card field key writes.
std::string columnFor(const std::string& key) {
  return key == "contact" ? "contact_name" : key;
}

std::optional<int64_t> positiveID(const std::string& text) {
  std::optional<int64_t> id = parseInt64(text);
  if (!id || *id < 1) return std::nullopt;
  return id;
}

// The phone column with the separators people write between digits taken out.
std::string phoneDigitsSQL() {
  static const std::array<const char*, 11> kSeparators = {
      "-", "\u2010", "\u2212", "\uFF0D", "\u2011", "\u2013", "\u30FC", " ", "\u3000", "(", ")"};
  std::string sql = "phone";
  for (const char* s : kSeparators) sql = "replace(" + sql + ",'" + s + "','')";
  return sql;
}

struct MatchInput {
  std::string name, address, phone, corporateNumber;
  bool phoneUsable() const { return phone.size() >= 9; }
  bool corporateUsable() const { return corporateNumber.size() == 13; }
};

std::string matchReason(const MatchInput& in, const Row& row) {
  if (in.corporateUsable() && onlyDigits(dbtext(row, 4)) == in.corporateNumber) {
    return "法人番号一致";
  }
  if (in.phoneUsable() && onlyDigits(dbtext(row, 2)) == in.phone) return "電話番号一致";
  if (!in.name.empty() && normalize(dbtext(row, 1)) == in.name) return "企業名一致（要確認）";
  if (!in.address.empty() && normalize(dbtext(row, 3)) == in.address) return "住所一致（要確認）";
  return "";
}

// The lead as AttachCard works on it inside its transaction.
struct CardTarget {
  int64_t id = 0;
  std::string name, phone, address;
  bool doNotCall = false;
  bool identityFilled = false;  // this card filled the phone or the address
};

// Stores the card row unless the same picture is already there; answers whether it was.
Result<bool> storeCardRowLocked(StatementCache& sql, int64_t leadID, const std::string& sha256,
                                const std::string& jpegBase64, const std::string& storedName) {
  Result<std::optional<Row>> counts = sql.queryRow(
      "SELECT count(*), coalesce(sum(image_sha256=?),0) FROM lead_card_images WHERE lead_id=?",
      {sha256, leadID});
  if (!counts.ok()) return counts.error();
  int64_t cards = counts.value() ? dbint(*counts.value(), 0) : 0;
  bool samePicture = counts.value() && dbint(*counts.value(), 1) > 0;
  if (samePicture) return true;
  if (cards >= kMaxCardsPerLead) {
    return Error("名刺は1社5枚までです。既存の名刺を確認してください");
  }
  Result<int64_t> inserted = sql.exec(
      "INSERT INTO lead_card_images(lead_id,image_sha256,image_b64,mime,original_name,added_at) "
      "VALUES (?,?,?,'image/jpeg',?,?)",
      {leadID, sha256, jpegBase64, storedName, nowISO()});
  if (!inserted.ok()) return inserted.error();
  return false;
}

Status readIdentityLocked(StatementCache& sql, CardTarget& lead) {
  Result<std::optional<Row>> row =
      sql.queryRow("SELECT name,phone,address,do_not_call FROM leads WHERE id=?", {lead.id});
  if (!row.ok()) return row.error();
  if (!row.value()) return Error("企業識別情報を確認できません");
  const Row& r = *row.value();
  lead.name = dbtext(r, 0);
  lead.phone = dbtext(r, 1);
  lead.address = dbtext(r, 2);
  lead.doNotCall = dbtext(r, 3) == "1";
  return OkStatus();
}

// Applies one card value: fills the column when it is empty, files a review when it
// holds something else. Adds to `result`.
Status applyFieldLocked(StatementCache& sql, CardTarget& lead, const std::string& key,
                        const std::string& value, const std::string& at, AttachCardResult& result) {
  if (codePointCount(value) > kMaxFieldChars) return Error(key + "の文字数が多すぎます");
  std::string column = columnFor(key);
  Result<std::optional<Row>> row =
      sql.queryRow("SELECT " + column + " FROM leads WHERE id=?", {lead.id});
  if (!row.ok()) return row.error();
  if (!row.value()) return Error("企業情報を確認できません");
  std::string current = dbtext(*row.value(), 0);
  if (!current.empty()) {
    if (normalize(current) == normalize(value)) return OkStatus();
    ++result.conflicts;
    return addImportReviewLocked(
        sql, {lead.id, column, current, value, kReviewSource, kReviewReason, at});
  }
  Result<int64_t> changed = sql.exec(
      "UPDATE leads SET " + column + "=? WHERE id=? AND trim(" + column + ")=''", {value, lead.id});
  if (!changed.ok()) return changed.error();
  if (changed.value() == 0) return OkStatus();
  Result<int64_t> logged = sql.exec(
      "INSERT INTO lead_field_changes(lead_id,field_name,old_value,new_value,origin,changed_at) "
      "VALUES (?,?,'',?,?,?)",
      {lead.id, column, value, kHistoryOrigin, at});
  if (!logged.ok()) return logged.error();
  ++result.filled;
  if (key == "phone") lead.phone = value;
  if (key == "address") lead.address = value;
  lead.identityFilled = lead.identityFilled || key == "phone" || key == "address";
  return OkStatus();
}

// A card that filled the phone or the address changes the lead's identity key; the
// key of a lead whose identity fields the card left alone stays as it was (it may
// carry the import's own suffix that keeps such leads apart).
Status updateIdentityKeyLocked(StatementCache& sql, const CardTarget& lead) {
  Result<std::optional<Row>> row =
      sql.queryRow("SELECT import_key FROM leads WHERE id=?", {lead.id});
  if (!row.ok()) return row.error();
  if (!row.value()) return Error("企業識別キーを確認できません");
  std::string key = importKey(lead.name, lead.phone, lead.address);
  if (!lead.identityFilled || key == dbtext(*row.value(), 0)) return OkStatus();
  Result<int64_t> updated = sql.exec("UPDATE leads SET import_key=? WHERE id=?", {key, lead.id});
  if (!updated.ok()) return Error("補完先が別の登録企業と重複するため更新を中止しました");
  return OkStatus();
}

Result<AttachCardResult> applyCardLocked(Store& store, CardTarget& lead, const std::string& sha256,
                                         const std::string& jpegBase64,
                                         const std::string& storedName,
                                         const std::map<std::string, std::string>& fields) {
  StatementCache sql(store.db);
  AttachCardResult result;
  Result<bool> duplicate = storeCardRowLocked(sql, lead.id, sha256, jpegBase64, storedName);
  if (!duplicate.ok()) return duplicate.error();
  result.duplicateImage = duplicate.value();
  if (Status st = readIdentityLocked(sql, lead); !st.ok()) return st.error();
  std::string at = nowISO();
  for (const std::string& key : kCardFieldKeys) {
    auto sent = fields.find(key);
    std::string value = sent == fields.end() ? "" : trimSpace(sent->second);
    if (value.empty()) continue;
    if (Status st = applyFieldLocked(sql, lead, key, value, at, result); !st.ok()) {
      return st.error();
    }
  }
  if (Status st = updateIdentityKeyLocked(sql, lead); !st.ok()) return st.error();
  if (lead.doNotCall && onlyDigits(lead.phone).size() >= 9) {
    if (Status st = addBlockedNumberLocked(store.db, lead.phone); !st.ok()) return st.error();
  }
  return result;
}

// The picture bytes as the answer: a JPEG that no cache keeps.
void jpegResp(Exchange& ex, const std::string& bytes) {
  ex.res.status = 200;
  setHeader(ex.res, "Content-Type", "image/jpeg");
  setHeader(ex.res, "Cache-Control", "no-store");
  ex.res.body = bytes;
}

JSON matchesJSON(const std::vector<CardMatch>& matches) {
  JSON list = JSON::array();
  for (const CardMatch& m : matches) {
    list.push_back(JSON{{"id", m.id},
                        {"name", m.name},
                        {"phone", m.phone},
                        {"address", m.address},
                        {"reason", m.reason}});
  }
  return JSON{{"matches", std::move(list)}};
}

JSON cardsJSON(const std::vector<StoredCard>& cards) {
  JSON list = JSON::array();
  for (const StoredCard& c : cards) {
    list.push_back(JSON{{"id", c.id}, {"filename", c.filename}, {"added_at", c.addedAt}});
  }
  return JSON{{"cards", std::move(list)}};
}

JSON attachJSON(const AttachCardResult& r) {
  return JSON{{"ok", true},
              {"lead_id", r.leadID},
              {"filled", r.filled},
              {"conflicts", r.conflicts},
              {"duplicate_image", r.duplicateImage}};
}

void handleAttach(Store& store, Exchange& ex) {
  // Read before the body: the HTTP layer may drop the header once it hands the body over.
  std::string contentType = ex.header("Content-Type");
  Result<std::string> body = ex.body.readAll();
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  Result<MultipartForm> form = MultipartForm::parse(contentType, std::move(body).value());
  if (!form.ok()) return errorResp(ex.res, 400, form.error());
  const FormPart* card = form.value().file("card");
  if (card == nullptr) return errorResp(ex.res, 400, kNoSuchFile);
  if (card->data.size() > kMaxCardPictureBytes) return errorResp(ex.res, 400, "画像が大きすぎます");
  std::map<std::string, std::string> fields;
  for (const std::string& key : kCardFieldKeys) fields[key] = form.value().value(key);
  Result<AttachCardResult> attached = AttachCard(store, form.value().value("lead_id"), card->data,
                                                 fileBaseName(*card->fileName), fields);
  if (!attached.ok()) return errorResp(ex.res, 400, attached.error());
  jsonResp(ex.res, 200, attachJSON(attached.value()));
}

void handleLinksQuery(Store& store, Exchange& ex) {
  if (ex.query("matches") == "1") {
    Result<std::vector<CardMatch>> matches =
        CardMatchesWithCorporateNumber(store, ex.query("name"), ex.query("phone"),
                                       ex.query("address"), ex.query("corporate_number"));
    if (!matches.ok()) return errorResp(ex.res, 400, matches.error());
    return jsonResp(ex.res, 200, matchesJSON(matches.value()));
  }
  if (!ex.query("image").empty()) {
    Result<std::string> bytes = CardBytes(store, ex.query("lead_id"), ex.query("image"));
    if (!bytes.ok()) return errorResp(ex.res, 404, bytes.error());
    return jpegResp(ex, bytes.value());
  }
  Result<std::vector<StoredCard>> cards = CardsForLead(store, ex.query("lead_id"));
  if (!cards.ok()) return errorResp(ex.res, 400, cards.error());
  jsonResp(ex.res, 200, cardsJSON(cards.value()));
}

}  // namespace

std::string storedCardName(std::string_view fileName) {
  std::string base = fileBaseName(fileName);
  std::string out;
  for (size_t i = 0; i < base.size();) {
    char32_t c = decodeUTF8(base, i);
    bool control = c < 0x20 || (c >= 0x7f && c <= 0x9f);
    appendUTF8(out, control || c == U'/' || c == U'\\' ? U'_' : c);
  }
  return cutUTF8(out, kMaxStoredNameBytes);
}

Result<std::string> cardStorageJPEG(std::string_view picture) {
  Result<ImageHeader> header = readImageHeader(picture);
  PixelSize size =
      header.ok() ? PixelSize{header.value().width, header.value().height} : PixelSize{};
  if (!header.ok() || !acceptableCardSize(size)) return Error("画像の大きさまたは形式が不正です");
  if (size.width > kStoredLongestSide || size.height > kStoredLongestSide) {
    size = fitLongestSide(size, kStoredLongestSide);
  }
  Result<RGBAImage> pixels = decodeScaled(picture, size);
  if (!pixels.ok()) return pixels.error();
  Result<std::string> jpeg = encodeJPEG(pixels.value(), kStoredQuality);
  if (!jpeg.ok()) return jpeg.error();
  if (jpeg.value().size() > kMaxStoredBytes) return Error("名刺画像の圧縮後容量が大きすぎます");
  return jpeg;
}

Result<std::vector<CardMatch>> CardMatchesWithCorporateNumber(Store& store, std::string_view name,
                                                              std::string_view phone,
                                                              std::string_view address,
                                                              std::string_view corporateNumber) {
  MatchInput in{normalize(name), normalize(address), onlyDigits(phone),
                onlyDigits(corporateNumber)};
  if (in.name.empty() && !in.phoneUsable() && !in.corporateUsable()) {
    return Error("企業名、正しい電話番号、または13桁の法人番号を入力してください");
  }
  std::vector<std::string> conditions;
  Params params;
  if (!in.name.empty()) {
    conditions.push_back("lower(trim(replace(name,'\u3000',' ')))=?");
    params.emplace_back(in.name);
  }
  if (in.phoneUsable()) {
    conditions.push_back(phoneDigitsSQL() + "=?");
    params.emplace_back(in.phone);
  }
  if (in.corporateUsable()) {
    conditions.push_back("corporate_number=?");
    params.emplace_back(in.corporateNumber);
  }
  if (!in.name.empty() && !in.address.empty()) {
    conditions.push_back("lower(trim(replace(address,'\u3000',' ')))=?");
    params.emplace_back(in.address);
  }
  std::string where;
  for (const std::string& c : conditions) where += (where.empty() ? "" : " OR ") + c;
  params.emplace_back(kMaxMatchRows);

  std::lock_guard<std::mutex> lock(store.mu);
  std::vector<CardMatch> matches;
  Status st =
      store.db.QueryEach("SELECT id,name,phone,address,corporate_number FROM leads WHERE " + where +
                             " ORDER BY id LIMIT ?",
                         params, [&](const Row& row) {
                           std::string reason = matchReason(in, row);
                           if (!reason.empty()) {
                             matches.push_back({dbtext(row, 0), dbtext(row, 1), dbtext(row, 2),
                                                dbtext(row, 3), std::move(reason)});
                           }
                           return matches.size() < kMaxMatches;
                         });
  if (!st.ok()) return st.error();
  return matches;
}

Result<AttachCardResult> AttachCard(Store& store, const std::string& leadID,
                                    std::string_view picture, std::string_view fileName,
                                    const std::map<std::string, std::string>& fields) {
  std::optional<int64_t> id = positiveID(leadID);
  if (!id) return Error("対象企業IDが不正です");
  if (picture.empty() || picture.size() > kMaxCardPictureBytes) {
    return Error("画像は8MB以下を選んでください");
  }
  if (sniffImageType(picture) == ImageType::kOther) return Error("JPEG/PNG画像のみ登録できます");
  Result<std::string> jpeg = cardStorageJPEG(picture);
  if (!jpeg.ok()) return jpeg.error();
  std::string sha256 = sha256Hex(jpeg.value());
  std::string jpegBase64 = base64Encode(jpeg.value());
  std::string storedName = storedCardName(fileName);

  std::lock_guard<std::mutex> lock(store.mu);
  Result<int64_t> exists = store.scalar("SELECT count(*) FROM leads WHERE id=?", {*id});
  if (!exists.ok()) return exists.error();
  if (exists.value() != 1) return Error("企業が見つかりません");
  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store.db);
  if (!tx.ok()) return tx.error();
  CardTarget lead;
  lead.id = *id;
  Result<AttachCardResult> result =
      applyCardLocked(store, lead, sha256, jpegBase64, storedName, fields);
  if (!result.ok()) return result.error();
  if (Status st = refreshLeadSearchLocked(store, {*id}); !st.ok()) return st.error();
  if (Status st = tx.value()->commit(); !st.ok()) return st.error();
  result.value().leadID = leadID;
  return result;
}

Result<std::vector<StoredCard>> CardsForLead(Store& store, const std::string& leadID) {
  std::optional<int64_t> id = positiveID(leadID);
  if (!id) return Error("企業IDが不正です");
  std::lock_guard<std::mutex> lock(store.mu);
  std::vector<StoredCard> cards;
  Status st = store.db.QueryEach(
      "SELECT id,original_name,added_at FROM lead_card_images WHERE lead_id=? "
      "ORDER BY id DESC LIMIT ?",
      {*id, kMaxCardsPerLead}, [&](const Row& row) {
        cards.push_back({dbtext(row, 0), dbtext(row, 1), dbtext(row, 2)});
        return true;
      });
  if (!st.ok()) return st.error();
  return cards;
}

Result<std::string> CardBytes(Store& store, const std::string& leadID, const std::string& cardID) {
  std::optional<int64_t> lead = positiveID(leadID);
  if (!lead) return Error("企業IDが不正です");
  std::optional<int64_t> card = positiveID(cardID);
  if (!card) return Error("名刺IDが不正です");
  std::lock_guard<std::mutex> lock(store.mu);
  Result<Rows> rows = store.db.Query(
      "SELECT image_b64 FROM lead_card_images WHERE id=? AND lead_id=?", {*card, *lead});
  if (!rows.ok()) return rows.error();
  if (rows.value().empty()) return Error("名刺がありません");
  std::optional<std::string> bytes = base64Decode(dbtext(rows.value().front(), 0));
  if (!bytes) return Error("名刺画像を復元できません");
  return std::move(*bytes);
}

void handleBusinessCardLinks(Store& store, Exchange& ex) {
  if (ex.method() == "POST") return handleAttach(store, ex);
  handleLinksQuery(store, ex);
}
