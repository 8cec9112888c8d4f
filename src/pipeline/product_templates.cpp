#include "pipeline/product_templates.h"

#include <algorithm>

#include "http/json_fields.h"
#include "pipeline/handler_support.h"
#include "util/text.h"
#include "util/time_format.h"

const Error kTemplateConflict =
    Error::Fixed("共通テンプレートが別画面で更新されました。最新情報を読み込んでください");

namespace {

constexpr const char* kBadName = "商材名は1〜80文字で指定してください";
constexpr const char* kBadLabelCount = "共通テンプレートの項目は1〜30件で指定してください";
constexpr const char* kBadLabel = "入力項目名は1〜80文字、重複なしで指定してください";

constexpr size_t kMaxName = 80;
constexpr size_t kMaxLabels = 30;

bool validLength(const std::string& text) {
  size_t n = codePointCount(text);
  return n >= 1 && n <= kMaxName;
}

// The stored labels: a JSON array of texts, anything else fails the reader.
Result<std::vector<std::string>> decodeLabels(const std::string& text) {
  Result<JSON> parsed = parseJSONText(text);
  if (!parsed.ok()) return parsed.error();
  std::vector<std::string> labels;
  if (!parsed.value().is_array()) {
    return unmarshalError(parsed.value(), "[]string");
  }
  for (const JSON& label : parsed.value()) {
    if (!label.is_string()) {
      return unmarshalError(label, "string");
    }
    labels.push_back(label.get<std::string>());
  }
  return labels;
}

Result<ProductTemplate> decodeTemplate(const JSON& body) {
  ProductTemplate t;
  std::string ignored;
  Status st = JSONFields(body)
                  .integer("id", t.id)
                  .text("name", t.name)
                  .texts("fields", t.fields)
                  .integer("revision", t.revision)
                  .text("updated_at", ignored)
                  .status();
  if (!st.ok()) return st.error();
  return t;
}

// The stored template's id and revision, by exact name.
Result<std::optional<std::pair<int64_t, int64_t>>> storedVersionLocked(NativeConn& db,
                                                                       const std::string& name) {
  Result<Rows> rows = db.Query("SELECT id, revision FROM product_templates WHERE name = ?", {name});
  if (!rows.ok()) return rows.error();
  std::optional<std::pair<int64_t, int64_t>> version;
  if (!rows.value().empty()) {
    version.emplace(dbint(rows.value().front(), 0), dbint(rows.value().front(), 1));
  }
  return version;
}

void postTemplate(Store& store, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  Result<ProductTemplate> t = decodeTemplate(body.value());
  if (!t.ok()) return errorResp(ex.res, 400, t.error());
  answerSaved(ex, store.SaveTemplate(std::move(t.value())), kTemplateConflict,
              &productTemplateJSON);
}

}  // namespace

JSON productTemplateJSON(const ProductTemplate& t) {
  JSON j;
  j["id"] = t.id;
  j["name"] = t.name;
  j["fields"] = t.fields;
  j["revision"] = t.revision;
  j["updated_at"] = t.updated_at;
  return j;
}

Status validateTemplate(ProductTemplate& t) {
  t.name = trimSpace(t.name);
  if (!validLength(t.name)) return Error(kBadName);
  if (t.fields.empty() || t.fields.size() > kMaxLabels) return Error(kBadLabelCount);
  for (size_t i = 0; i < t.fields.size(); ++i) {
    t.fields[i] = trimSpace(t.fields[i]);
    bool repeated =
        std::find(t.fields.begin(), t.fields.begin() + i, t.fields[i]) != t.fields.begin() + i;
    if (!validLength(t.fields[i]) || repeated) return Error(kBadLabel);
  }
  return OkStatus();
}

Result<std::vector<ProductTemplate>> Store::Templates() {
  std::lock_guard<std::mutex> lock(mu);
  Result<Rows> rows = db.Query(
      "SELECT id, name, fields, revision, updated_at FROM product_templates "
      "ORDER BY name COLLATE NOCASE, id");
  if (!rows.ok()) return rows.error();
  std::vector<ProductTemplate> templates;
  for (const Row& r : rows.value()) {
    Result<std::vector<std::string>> labels = decodeLabels(dbtext(r, 2));
    if (!labels.ok()) return labels.error();
    templates.push_back(
        {dbint(r, 0), dbtext(r, 1), std::move(labels.value()), dbint(r, 3), dbtext(r, 4)});
  }
  return templates;
}

Result<ProductTemplate> Store::SaveTemplate(ProductTemplate t) {
  Status valid = validateTemplate(t);
  if (!valid.ok()) return valid.error();
  std::string labels = JSON(t.fields).dump(-1, ' ', false, JSON::error_handler_t::replace);

  std::lock_guard<std::mutex> lock(mu);
  auto stored = storedVersionLocked(db, t.name);
  if (!stored.ok()) return stored.error();
  t.updated_at = nowISO();
  if (stored.value()) {
    auto [id, revision] = *stored.value();
    if (t.id != id || t.revision != revision) return kTemplateConflict;
    Result<int64_t> updated = db.Exec(
        "UPDATE product_templates SET fields = ?, revision = revision + 1, updated_at = ? "
        "WHERE id = ? AND revision = ?",
        {labels, t.updated_at, id, revision});
    if (!updated.ok()) return updated.error();
    if (updated.value() != 1) return kTemplateConflict;
  } else {
    if (t.id != 0 || t.revision != 0) return kTemplateConflict;
    Result<int64_t> inserted = db.Exec(
        "INSERT INTO product_templates(name, fields, revision, updated_at) VALUES (?, ?, 1, ?)",
        {t.name, labels, t.updated_at});
    if (!inserted.ok()) return inserted.error();
  }
  auto saved = storedVersionLocked(db, t.name);
  if (!saved.ok()) return saved.error();
  if (!saved.value()) return kTemplateConflict;
  std::tie(t.id, t.revision) = *saved.value();
  return t;
}

void handleProductTemplates(Store& store, Exchange& ex) {
  if (ex.method() == "POST") return postTemplate(store, ex);
  Result<std::vector<ProductTemplate>> templates = store.Templates();
  if (!templates.ok()) return errorResp(ex.res, 500, templates.error());
  JSON items = JSON::array();
  for (const ProductTemplate& t : templates.value()) items.push_back(productTemplateJSON(t));
  JSON answer;
  answer["items"] = std::move(items);
  jsonResp(ex.res, 200, answer);
}
