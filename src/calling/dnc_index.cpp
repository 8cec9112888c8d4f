#include "calling/dnc_index.h"

#include "util/text.h"

bool indexableDigits(const std::string& digits) {
  return digits.size() >= 9 && digits.size() <= 15;
}

Result<bool> numberBlockedLocked(Store& store, const std::string& phone) {
  std::string digits = onlyDigits(phone);
  if (!indexableDigits(digits)) return false;
  Result<int64_t> n =
      store.scalar("SELECT count(*) FROM dnc_numbers WHERE phone_digits = ?", {digits});
  if (!n.ok()) return n.error();
  return n.value() > 0;
}

Status addBlockedNumberLocked(NativeConn& db, const std::string& phone) {
  std::string digits = onlyDigits(phone);
  if (!indexableDigits(digits)) return OkStatus();
  Result<int64_t> r =
      db.Exec("INSERT OR IGNORE INTO dnc_numbers(phone_digits) VALUES (?)", {digits});
  if (!r.ok()) return r.error();
  return OkStatus();
}

Status refillDNCIndexLocked(NativeConn& db, const DNCRebuildMessages& messages) {
  Result<int64_t> cleared = db.Exec("DELETE FROM dnc_numbers");
  if (!cleared.ok()) return cleared.error().prefixed(messages.clear);
  Result<Rows> phones = db.Query("SELECT phone FROM leads WHERE do_not_call = 1 AND phone <> ''");
  if (!phones.ok()) return phones.error().prefixed(messages.read);
  for (const Row& r : phones.value()) {
    Status added = addBlockedNumberLocked(db, dbtext(r, 0));
    if (!added.ok()) return added.error().prefixed(messages.insert);
  }
  return OkStatus();
}

Status RebuildDNCIndex(Store& store) {
  std::lock_guard<std::mutex> lock(store.mu);
  Result<int64_t> created =
      store.db.Exec("CREATE TABLE IF NOT EXISTS dnc_numbers (phone_digits TEXT PRIMARY KEY)");
  if (!created.ok()) return created.error();
  Result<std::unique_ptr<Transaction>> tx = Transaction::begin(store.db);
  if (!tx.ok()) return tx.error();
  Status refilled = refillDNCIndexLocked(store.db);
  if (!refilled.ok()) return refilled;
  return tx.value()->commit();
}
