// Small fixtures for tests that need leads and calls in the database: rows are
// written straight into the file, as an import or an earlier session would have
// left them.
#pragma once

#include <map>
#include <string>

#include "harness.h"
#include "util/percent.h"

namespace testing_app {

// 'text' with quotes doubled, for SQL built by tests from their own literals.
inline std::string sqlQuote(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    out += c;
    if (c == '\'') out += '\'';
  }
  return out + "'";
}

// INSERT of a lead with the given columns; name defaults to "会社", import_key
// to name|phone|address.
inline std::string leadInsertSQL(std::map<std::string, std::string> columns) {
  if (!columns.count("name")) columns["name"] = "会社";
  if (!columns.count("import_key")) {
    columns["import_key"] = columns["name"] + "|" + columns["phone"] + "|" + columns["address"];
  }
  std::string names, values;
  for (const auto& [column, value] : columns) {
    names += (names.empty() ? "" : ", ") + column;
    values += (values.empty() ? "" : ", ") + sqlQuote(value);
  }
  return "INSERT INTO leads(" + names + ") VALUES (" + values + ");";
}

// INSERT of one call of lead `leadId`; the key and id derive from `key`.
inline std::string callInsertSQL(int leadId, const std::string& key, const std::string& calledAt,
                                 const std::string& result,
                                 std::map<std::string, std::string> extra = {}) {
  extra["id"] = "call-" + key;
  extra["idempotency_key"] = key;
  extra["lead_id"] = std::to_string(leadId);
  extra["called_at"] = calledAt;
  extra["result"] = result;
  std::string names, values;
  for (const auto& [column, value] : extra) {
    names += (names.empty() ? "" : ", ") + column;
    values += (values.empty() ? "" : ", ") + sqlQuote(value);
  }
  return "INSERT INTO calls(" + names + ") VALUES (" + values + ");";
}

}  // namespace testing_app

namespace testing_app {

// "?k=v&..." with every value encoded.
inline std::string queryString(const std::map<std::string, std::string>& params) {
  std::string out;
  for (const auto& [k, v] : params) out += (out.empty() ? "?" : "&") + k + "=" + queryEscape(v);
  return out;
}

}  // namespace testing_app
