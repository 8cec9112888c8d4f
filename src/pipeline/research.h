// Research notes: one structured document per lead (a general memo and one
// section of labelled fields per product line), read and written whole under
// optimistic concurrency by revision number. The row's columns are the authority
// for the lead, revision and time; the stored payload holds the notes and
// sections only. Research never records a call and never changes lead fields.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "http/exchange.h"
#include "http/json.h"
#include "storage/store.h"
#include "util/result.h"

struct ResearchField {
  std::string id;
  std::string label;
  std::string value;
};

struct ResearchSection {
  std::string id;
  std::string product;
  std::string title;
  std::vector<ResearchField> fields;
};

struct LeadResearch {
  std::string lead_id;
  int64_t revision = 0;  // 0 while nothing is stored
  std::string updated_at;
  std::string general_notes;
  std::vector<ResearchSection> sections;
};

// Fixed errors the route tells apart: 404 and 409.
extern const Error kResearchLeadMissing;
extern const Error kResearchConflict;

JSON researchJSON(const LeadResearch& doc);

// A document from its JSON form; missing keys and nulls give empty values, a
// value of the wrong kind is an error naming the field.
Result<LeadResearch> decodeResearch(const JSON& value);

// Checks the document and trims its field labels in place; no database.
Status validateResearch(LeadResearch& doc);

// GET and PUT /api/research/<lead id>.
void handleResearch(Store& store, Exchange& ex);
