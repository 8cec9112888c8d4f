#include "calling/import_mapping.h"

#include <set>

#include "http/json.h"
#include "util/percent.h"
#include "util/text.h"

namespace {

struct TargetNames {
  const char* key;
  std::vector<const char*> synonyms;  // in priority order
};

const std::array<TargetNames, kImportTargetCount>& targetNames() {
  static const std::array<TargetNames, kImportTargetCount> kTargets = {{
      {"name",
       {"法人名", "社名", "会社名", "企業名", "事業者名", "顧客名", "事業所名", "name", "company"}},
      {"trade", {"屋号名", "屋号", "店舗名", "trade_name"}},
      {"phone",
       {"電話番号", "TEL", "電話", "電話番号（通常）", "会社電話番号", "代表電話", "代表電話番号",
        "phone"}},
      {"address", {"住所", "所在地", "住所1", "会社住所", "address"}},
      {"city", {"市区町村", "市町村", "city"}},
      {"industry", {"業種", "業種分類", "industry"}},
      {"contact", {"担当者名", "担当者", "contact_name"}},
      {"representative_name",
       {"代表者氏名", "代表者名", "代表者", "代表取締役氏名", "代表取締役", "代表氏名",
        "representative_name"}},
      {"corporate_number", {"法人番号", "会社法人番号", "corporate_number", "corporate id"}},
      {"list_source",
       {"リスト購入元", "リスト提供元", "リスト取得元", "リスト入手元", "入手元", "購入元",
        "提供元", "データソース", "list_source", "source"}},
      {"list_acquired_on",
       {"リスト取得日", "データ取得日", "購入日", "取得日", "list_acquired_on"}},
      {"email",
       {"メールアドレス", "メール", "E-mail", "Eメール", "email", "mail", "連絡先メール",
        "会社メールアドレス"}},
      {"fax", {"FAX番号", "FAX", "FAXNo", "ファックス番号", "ファクス番号", "fax", "facsimile"}},
      {"website",
       {"公式HP", "公式サイト", "公式URL", "ホームページ", "ホームページURL", "Webサイト",
        "WebサイトURL", "ウェブサイト", "website", "url", "URL", "HP"}},
      {"representative_mobile",
       {"代表者携帯番号", "代表者携帯電話番号", "代表者携帯電話", "代表者携帯", "代表者のケータイ",
        "代表者の携帯", "代表携帯番号", "代表携帯", "社長携帯", "社長携帯番号",
        "representative_mobile"}},
      {"status", {"架電状況", "状態", "status"}},
      {"memo", {"メモ", "備考", "memo"}},
      {"callback", {"再架電日時", "次回再架電日時", "callback_at"}},
      {"appointment", {"アポ日時", "アポイント日時", "appointment_at"}},
      {"blocked", {"架電禁止", "発信禁止", "do_not_call"}},
  }};
  return kTargets;
}

constexpr size_t kMaxMappingHeaderBytes = 4096;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

int targetIndex(const std::string& key) {
  for (int t = 0; t < kImportTargetCount; ++t) {
    if (key == targetNames()[t].key) return t;
  }
  return -1;
}

std::string_view withoutByteOrderMark(std::string_view cell) {
  if (cell.starts_with(kByteOrderMark)) cell.remove_prefix(kByteOrderMark.size());
  return cell;
}

// The normalised header names, refusing a name that appears twice.
Result<std::vector<std::string>> normalisedHeader(const CSVRecord& header) {
  std::vector<std::string> names;
  std::set<std::string> seen;
  for (size_t i = 0; i < header.size(); ++i) {
    std::string_view cell = withoutByteOrderMark(header[i]);
    std::string name = normalize(cell);
    if (!name.empty() && !seen.insert(name).second) {
      return Error("CSVの見出しが重複しています: " + std::string(cell));
    }
    names.push_back(std::move(name));
  }
  return names;
}

ImportColumns automaticColumns(const std::vector<std::string>& names) {
  ImportColumns columns;
  for (int t = 0; t < kImportTargetCount; ++t) {
    columns[t] = -1;
    for (const char* synonym : targetNames()[t].synonyms) {
      std::string wanted = normalize(synonym);
      for (size_t c = 0; c < names.size() && columns[t] < 0; ++c) {
        if (names[c] == wanted) columns[t] = static_cast<int>(c);
      }
      if (columns[t] >= 0) break;
    }
  }
  return columns;
}

Status applyExplicitMapping(const ExplicitMapping& mapping, size_t headerCells,
                            ImportColumns& columns) {
  if (mapping.size() != kImportTargetCount) {
    return Error("列割り当てが不完全です。CSVを選び直してください");
  }
  std::set<int64_t> used;
  for (const auto& [key, column] : mapping) {
    int target = targetIndex(key);
    if (target < 0) return Error("未対応の割り当て先です: " + key);
    if (column < -1 || column >= static_cast<int64_t>(headerCells)) {
      return Error("列の指定が範囲外です: " + key);
    }
    if (column >= 0 && !used.insert(column).second) {
      return Error("同じCSV列を複数項目に割り当てることはできません");
    }
    columns[target] = static_cast<int>(column);
  }
  return OkStatus();
}

}  // namespace

const char* importTargetKey(int target) {
  return targetNames()[target].key;
}

Result<std::optional<ExplicitMapping>> parseMappingHeader(const std::string& raw) {
  if (raw.empty()) return std::optional<ExplicitMapping>();
  if (raw.size() > kMaxMappingHeaderBytes) return Error("列の割り当てが長すぎます");
  const Error invalid("CSV列の割り当て形式が不正です");
  std::optional<std::string> text = queryUnescape(raw);
  if (!text) return invalid;
  JSONMap value = JSONMap::parse(*text, nullptr, false);
  if (value.is_discarded() || !value.is_object()) return invalid;
  ExplicitMapping mapping;
  for (const auto& [key, column] : value.items()) {
    if (column.is_number_unsigned()) {
      if (column.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) return invalid;
    } else if (!column.is_number_integer()) {
      return invalid;
    }
    mapping[key] = column.get<int64_t>();
  }
  return std::optional<ExplicitMapping>(std::move(mapping));
}

Result<ImportHeader> mapImportHeader(const CSVRecord& header,
                                     const std::optional<ExplicitMapping>& mapping) {
  Result<std::vector<std::string>> names = normalisedHeader(header);
  if (!names.ok()) return names.error();
  ImportHeader out;
  for (size_t i = 0; i < header.size(); ++i) {
    out.cells.push_back(trimSpace(withoutByteOrderMark(header[i])));
  }
  out.columns = automaticColumns(names.value());
  if (mapping) {
    Status applied = applyExplicitMapping(*mapping, header.size(), out.columns);
    if (!applied.ok()) return applied.error();
  }
  if (out.columns[kTargetName] < 0 && out.columns[kTargetTrade] < 0) {
    return Error("法人名、会社名、社名、または屋号名の列が必要です");
  }
  return out;
}
