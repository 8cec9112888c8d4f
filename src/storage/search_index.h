// The free-search index: a file of its own beside the database
// (search_index.sqlite3), attached to the Store's one connection as `search`, with
// one document per lead (search_text.h) indexed by FTS5's trigram tokenizer. It is
// derived data: deleting the file is always safe (it is rebuilt), and backups and
// exports never include it. The database file keeps exactly its own tables.
//
// Exactness. Every write that changes a text the free search compares calls one
// of the hooks below inside its transaction. Each hook advances the database's
// generation, kept in the database header (user_version), and the index records
// the generation its documents reflect; the index answers a search only while the
// two are equal. SQLite commits each attached file atomically but not the two
// together, so a crash between them leaves the database a generation ahead: the
// generations differ, searches scan, and the index is rebuilt in the background.
// A crash can make a search slower, never wrong.
//
// Threads. All of it runs under the Store mutex. The background task that builds
// the index takes the mutex for one batch of leads at a time.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/store.h"

inline constexpr const char* kSearchIndexFileName = "search_index.sqlite3";

// Attaches the index file (creating it when missing, replacing it when it cannot be
// read) and has it (re)built when it is missing or stale: by a background task,
// or, with `background` false, by finishSearchIndexWork. Called once at start-up
// after the schema steps. Without the index the program works as before: every
// search scans. Takes the mutex.
Status openSearchIndex(Store& store, bool background = true);

// Stops the background task (it waits for a batch in progress). Called by
// Store::Close without the mutex, which the task takes.
void stopSearchIndexTask(Store& store);

// --- Write hooks. The caller holds mu and calls one of them inside the write's
// transaction, before COMMIT. An error means the write must fail (the database
// header could not be written, or SQLite rolled the transaction back); a failure
// of the index alone only makes it stale.

// The write changed searched texts of these leads (or created them): their
// documents are rewritten now, in the same transaction. Each id is given as the
// write bound it (an integer, or text matched against leads.id the same way).
Status refreshLeadSearchLocked(Store& store, const Params& leadIDs);

// A bulk write (an import) changed these leads: their documents are rewritten in
// batches by the background task after the commit, and searches scan until then.
Status deferLeadSearchLocked(Store& store, std::vector<int64_t> leadIDs);

// The lead data was replaced wholesale: restore, and the legacy migration and the
// lead-data clearing must call this too. The index is rebuilt in the background
// after the commit; searches scan until then.
Status rebuildLeadSearchLocked(Store& store);

// --- Searching.

// The ids of the leads whose searched texts contain `query` (trimmed, not empty):
// one column `id`, ascending, each once. std::nullopt when the index cannot answer
// now (missing, stale, building, or a text it cannot represent): the caller scans.
// Caller holds mu.
struct IndexedMatches {
  std::string sql;
  Params params;
};
Result<std::optional<IndexedMatches>> indexedMatchesLocked(Store& store, std::string_view query);

// A query on the index failed: searches scan, and the file is replaced and rebuilt
// in the background. Caller holds mu.
void searchIndexFailedLocked(Store& store);

// --- For tests and benchmarks.

// Does the pending build work in the calling thread. Takes the mutex per batch.
Status finishSearchIndexWork(Store& store);

// Whether searches may use the index; off, every search scans while the index is
// still kept up to date (so the two answers can be compared). Caller holds mu.
void setSearchIndexAnswersLocked(Store& store, bool answers);

// Whether the index is current and answers searches now. Takes the mutex.
bool searchIndexReady(Store& store);
