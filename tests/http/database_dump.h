// Every row of every data table of a database file as text, for tests that
// compare a database before and after an operation that must change nothing
// (or exactly what they expect).
#pragma once

#include <string>

#include "harness.h"

namespace testing_app {

inline const char* const kDataTables[] = {"leads",
                                          "calls",
                                          "deals",
                                          "schedule_changes",
                                          "scripts",
                                          "lead_card_images",
                                          "lead_research",
                                          "lead_field_changes",
                                          "lead_import_sources",
                                          "lead_import_reviews",
                                          "product_templates",
                                          "work_state",
                                          "call_metric_settings",
                                          "call_metric_setting_history",
                                          "sales_visits",
                                          "sales_visit_edit_history",
                                          "call_checkpoints",
                                          "dnc_numbers"};

inline std::string dumpData(const fs::path& db) {
  std::string out;
  for (const char* table : kDataTables) {
    out += std::string("[") + table + "]\n";
    for (const auto& row : sqlRows(db, std::string("SELECT * FROM ") + table + " ORDER BY 1")) {
      for (const auto& cell : row) out += cell + "|";
      out += "\n";
    }
  }
  return out;
}

}  // namespace testing_app
