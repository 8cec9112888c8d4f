// Copies of whole tables from an attached database into the live one, keeping
// the ids. Restore and the migrations of earlier releases' data share the column
// lists of the tables that every release wrote. Only these fixed names ever go
// into the SQL.
#pragma once

#include <string>

struct TableCopy {
  const char* table;
  const char* columns;
};

// The tables every release wrote, with the columns every release had.
inline constexpr TableCopy kLeadsCopy = {
    "leads",
    "id, name, trade_name, phone, industry, address, city, contact_name, status, memo, "
    "callback_at, appointment_at, do_not_call, import_key"};
inline constexpr TableCopy kCallsCopy = {
    "calls",
    "id, lead_id, called_at, result, memo, callback_at, appointment_at, contact_name, "
    "idempotency_key"};
inline constexpr TableCopy kDealsCopy = {"deals",
                                         "id, lead_id, title, stage, amount, memo, updated_at"};
inline constexpr TableCopy kScheduleChangesCopy = {
    "schedule_changes", "id, lead_id, kind, before_at, after_at, action, changed_at"};
inline constexpr TableCopy kScriptsCopy = {"scripts", "id, body"};

// INSERT INTO main.<table> (<columns><extra>) SELECT <columns><extra> FROM <schema>.<table>.
std::string copyStatement(const TableCopy& copy, const char* fromSchema,
                          const std::string& extraColumns = "");
