// Leads typed in by hand, typically from a business card. Every field is trimmed
// and held to its limit before the Store is touched; the Store then refuses an
// exact duplicate outright, stops at a possible duplicate (same name or same
// phone digits) unless the operator confirmed it, and inserts the lead as a
// fresh, never-called one with its source and, when marked, its blocked number,
// all in one transaction.
#pragma once

#include <string>

#include "http/exchange.h"
#include "storage/store.h"
#include "util/result.h"

struct ManualLeadInput {
  std::string name;
  std::string trade_name;
  std::string phone;
  std::string address;
  std::string industry;
  std::string contact_name;
  std::string representative_name;
  std::string representative_mobile;
  std::string email;
  std::string fax;
  std::string website;
  std::string memo;
  std::string corporate_number;
  std::string list_source;
  bool do_not_call = false;
  bool confirm_possible_duplicate = false;
};

// The input with every text trimmed and the list-source default put in.
ManualLeadInput trimmedManualLead(ManualLeadInput input);

// Checks trimmed input without the database: characters and limits of every
// field, then a name, then a phone or an address.
Status validateManualLead(const ManualLeadInput& input);

// The body as a ManualLeadInput; keys outside the record and wrong types are errors.
Result<ManualLeadInput> decodeManualLeadInput(const JSON& body);

// POST /api/leads/manual.
void handleManualLead(Store& store, Exchange& ex);
