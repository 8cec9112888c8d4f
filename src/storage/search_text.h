// The texts of the free-search index and the needles it can answer. A lead's
// document is the set of its searched values, each lowered the way the free search
// lowers it (SQLite's lower(): ASCII letters only) and followed by a separator,
// with one more separator at the end. The trigram tokenizer indexes every three
// consecutive characters, so:
//   - a needle of three or more characters is in a value exactly when its trigrams
//     stand in a row in the document (a phrase query), because no needle the index
//     answers holds the separator and so no match can span two values;
//   - a needle of one or two characters is in a value exactly when the document has
//     a trigram that begins with it, because every character of a value is followed
//     by at least two more (at least the two closing separators).
// Characters the tokenizer cannot carry through unchanged (control characters,
// bytes that are not UTF-8, U+FFFE and U+FFFF, which it reads as U+FFFD) become the
// separator in documents, and needles holding one are left to the scan. Since a
// needle that is valid UTF-8 can only match a value at a character boundary, that
// replacement neither creates nor hides a match of any needle the index answers.
#pragma once

#include <set>
#include <string>
#include <string_view>

inline constexpr char kSearchSeparator = '\x01';

// What the free search compares: the lead's own columns (NULL reads as empty) ...
inline constexpr const char* kSearchedLeadColumns[] = {"name",
                                                       "trade_name",
                                                       "phone",
                                                       "industry",
                                                       "address",
                                                       "city",
                                                       "contact_name",
                                                       "representative_name",
                                                       "representative_mobile",
                                                       "email",
                                                       "fax",
                                                       "website",
                                                       "corporate_number",
                                                       "list_source",
                                                       "list_acquired_on",
                                                       "status",
                                                       "memo",
                                                       "callback_at",
                                                       "appointment_at"};

// ... and columns of the rows that belong to the lead by their lead_id, in this
// order. Deals and sales visits count only where their tables exist.
struct SearchedRelation {
  const char* table;
  const char* columns[4];  // unused slots are null
};
inline constexpr SearchedRelation kSearchedRelations[] = {
    {"calls", {"memo", "contact_name", "result"}},
    {"lead_research", {"payload"}},
    {"lead_import_sources", {"source_name"}},
    {"deals", {"title", "memo"}},
    {"sales_visits", {"memo", "next_action", "appointment_owner", "visit_owner"}},
};

// The searched values of one lead, gathered into its document.
class SearchDocument {
 public:
  // Adds one value (a NULL column reads as the empty text and adds nothing).
  void add(std::string_view value);
  // The document: each distinct value, lowered and cleaned, then a separator;
  // one more separator at the end.
  std::string text() const;

 private:
  std::set<std::string> values_;
};

// How the index answers one free-search text.
enum class NeedleKind {
  kScan,    // holds what the index cannot represent: today's scan
  kShort,   // one or two characters: the trigrams that begin with it
  kPhrase,  // three or more characters: a phrase of its trigrams
};

struct SearchNeedle {
  NeedleKind kind = NeedleKind::kScan;
  std::string text;  // lowered as the search compares it
};

// `query` is the trimmed free-search text.
SearchNeedle classifyNeedle(std::string_view query);

// `text` as one FTS5 string (double quotes, inner quotes doubled): with the trigram
// tokenizer, the phrase of its trigrams.
std::string ftsString(std::string_view text);

// The least text greater than every text that begins with `prefix` (a valid,
// non-empty UTF-8 text): its last byte plus one.
std::string prefixEnd(std::string_view prefix);

// SQLite's lower(): ASCII letters only, byte by byte.
std::string sqliteLower(std::string_view s);
