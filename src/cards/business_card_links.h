// Card pictures stored with leads (lead_card_images) and the route that links
// them: possible existing leads for a card, storing a card with a lead (filling
// the lead's empty fields from the values the operator confirmed and filing every
// differing value for review), a lead's cards, and one stored picture. A card never
// creates a lead and never changes a lead's name. Pictures are checked, scaled and
// re-encoded outside the Store mutex; every database step runs under it, and a
// stored card with its fills is one transaction.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "http/exchange.h"
#include "storage/store.h"
#include "util/result.h"

struct CardMatch {
  std::string id;
  std::string name;
  std::string phone;
  std::string address;
  std::string reason;
};

struct AttachCardResult {
  std::string leadID;  // as sent
  int64_t filled = 0;
  int64_t conflicts = 0;
  bool duplicateImage = false;
};

struct StoredCard {
  std::string id;
  std::string filename;
  std::string addedAt;
};

// The field keys a card may fill, in the order they are applied.
extern const std::vector<std::string> kCardFieldKeys;

// Leads the card may belong to, at most 20, in id order, each with the strongest
// reason. Needs a name, a phone of 9 or more digits or a 13-digit corporate number.
// Takes the Store mutex.
Result<std::vector<CardMatch>> CardMatchesWithCorporateNumber(Store& store, std::string_view name,
                                                              std::string_view phone,
                                                              std::string_view address,
                                                              std::string_view corporateNumber);

// Stores the picture with the lead (once per lead and picture, at most 5 per lead)
// and applies `fields` (key → value, keys of kCardFieldKeys): empty lead fields
// are filled and recorded in the field history, differing ones go to review. A
// failure leaves nothing behind. Takes the Store mutex.
Result<AttachCardResult> AttachCard(Store& store, const std::string& leadID,
                                    std::string_view picture, std::string_view fileName,
                                    const std::map<std::string, std::string>& fields);

// The lead's cards, newest first, at most 5. Takes the Store mutex.
Result<std::vector<StoredCard>> CardsForLead(Store& store, const std::string& leadID);

// The stored JPEG of one card of the lead. Takes the Store mutex.
Result<std::string> CardBytes(Store& store, const std::string& leadID, const std::string& cardID);

// The JPEG kept for an uploaded picture: longer side at most 1600 pixels, quality
// 84, transparent parts white, at most 2 MiB. No lock, no database.
Result<std::string> cardStorageJPEG(std::string_view picture);

// The name a card is stored under: the base name, path separators and control
// characters as "_", at most 150 bytes.
std::string storedCardName(std::string_view fileName);

// GET and POST /api/business-card/links.
void handleBusinessCardLinks(Store& store, Exchange& ex);
