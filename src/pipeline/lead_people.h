// Corrections of two groups of lead fields made while the lead is on screen,
// without recording a call: the contact details (e-mail, fax, web site) and the
// company's people (representative, contact person). The browser sends the values
// it showed with the values it wants; a group is written only when every stored
// value still equals what was shown, and each field that really changes gets one
// row in the field change history, with the group's origin. A save writes all of
// its changes with their history rows, or nothing.
#pragma once

#include <string>

#include "http/exchange.h"
#include "storage/store.h"
#include "util/result.h"

// The history origins of the two groups.
inline constexpr const char* kContactDetailsOrigin = "画面入力";
inline constexpr const char* kLeadPeopleOrigin = "テレアポ画面手入力";

// Checks one person's name after trimming: at most 150 characters, no control
// character (U+0000-U+001F, U+007F-U+009F). Answers the trimmed name.
Result<std::string> validatePersonName(const std::string& name);

// Checks one contact-detail value after trimming (at most 512 characters);
// answers the trimmed value. `key` names the field in the message.
Result<std::string> validateContactDetail(const std::string& key, const std::string& value);

// POST /api/contact-details and POST /api/lead-people.
void handleContactDetails(Store& store, Exchange& ex);
void handleLeadPeople(Store& store, Exchange& ex);
