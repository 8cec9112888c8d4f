// The database layout and its upgrades. There is no stored schema version: each
// step looks at what exists (IF NOT EXISTS, or a table's column list) and does only
// what is missing, so every step can run on every start.
#pragma once

#include <string_view>

#include "storage/store.h"

// Base schema, then InitV094, InitV095, InitV096, InitV084, InitV086. Run by
// NewStore before the Store is shared, so it takes no lock.
Status bringSchemaUpToDate(Store& store);

// The talk-script slots and the text each holds until the operator saves one.
inline constexpr int kScriptSlots = 5;
extern const char* const kDefaultScripts[kScriptSlots];

// Talk scripts, schedule history and deals, with the five default script steps.
Status InitV03(Store& store);
// Product templates, work state, call metrics, sales visits (and their revision column).
Status InitV084(Store& store);
// The saved call checkpoint.
Status InitV086(Store& store);

// Column upgrades of `leads`; each writes a pre-upgrade backup before it alters
// the table. Called by NewStore only.
Status InitV094(Store& store);
Status InitV095(Store& store);
Status InitV096(Store& store);

// Runs a script of statements separated by ';' one by one; the first error ends it.
Status runSchemaScript(NativeConn& db, std::string_view script);
