// Deals (案件): the sales opportunity that follows an appointment. A deal
// belongs to one lead for good and moves through its stages by the operator's
// edits only; visits (sales_visits.h) never change its stage. The deal list is
// ordered by the last save.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "http/json.h"
#include "storage/store.h"
#include "util/result.h"

// The stages, in the order the browser offers them.
inline const std::vector<std::string> kDealStages = {"見込み", "商談中", "見積提出", "受注",
                                                     "失注"};

struct DealInput {
  int64_t id = 0;       // 0 creates a deal
  std::string lead_id;  // used only when creating
  std::string title;
  std::string stage;
  int64_t amount = 0;  // whole yen
  std::string memo;
};

struct DealListItem {
  int64_t id = 0;
  std::string lead_id;
  std::string name;  // the lead's company name
  std::string title;
  std::string stage;
  int64_t amount = 0;
  std::string memo;
  std::string updated_at;
};

struct DealList {
  std::vector<DealListItem> items;  // newest save first, at most 100
  int64_t total = 0;                // every deal (of the stage, when one is given)
};

// Trims the title in place and checks the input; no database.
Status validateDeal(DealInput& input);

JSON dealListJSON(const DealList& list);

// GET and POST /api/deals.
void handleDeals(Store& store, Exchange& ex);
