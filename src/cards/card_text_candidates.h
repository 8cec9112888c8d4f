// Candidate lead fields picked out of a business card's recognised text: company
// name, phone, fax, e-mail, web address, address, contact person, representative
// and corporate number. The operator reviews every candidate before it is used, so
// the rules favour a plausible first guess per field over completeness. Pure
// functions of their input; safe on any text (RE2 runs in linear time).
#pragma once

#include <map>
#include <string>
#include <string_view>

// Full-width ASCII forms (U+FF01..U+FF5E) to ASCII, the ideographic space to a
// space, and the dashes U+2010, U+2011, U+2013, U+2014 and U+2212 to '-'.
std::string normalizeCardOCRASCII(std::string_view text);

struct LabeledPhones {
  std::string phone;  // the first 10- or 11-digit number after a phone label, as written
  std::string fax;    // the same after a fax label
  bool hasLabel = false;
};

// The numbers of one line by the labels in front of them (TEL, FAX, 電話, ...).
LabeledPhones cardLabeledPhones(std::string_view line);

// Candidates by key (name, phone, fax, email, website, address, contact,
// representative_name, corporate_number); only keys with a value are present.
std::map<std::string, std::string> cardTextCandidates(std::string_view text);
