#include "calling/call_recording.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>

namespace {

// Runs the checks in a fixed zone and restores the process's zone afterwards.
class LocalZone {
 public:
  explicit LocalZone(const char* zone) {
    const char* old = std::getenv("TZ");
    if (old != nullptr) saved_ = old;
    hadZone_ = old != nullptr;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~LocalZone() {
    if (hadZone_) {
      setenv("TZ", saved_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  std::string saved_;
  bool hadZone_ = false;
};

TEST(ValidLocalDate, AcceptsOnlyMinutesThatExist) {
  LocalZone zone("Asia/Tokyo");
  const char* valid[] = {"2024-02-29T10:00", "2025-12-31T23:59", "2025-01-01T00:00",
                         "1999-07-04T12:30"};
  for (const char* s : valid) EXPECT_TRUE(validLocalDate(s)) << s;
  const char* invalid[] = {"2024-02-30T10:00",    "2025-02-29T10:00", "2025-13-01T10:00",
                           "2025-00-10T10:00",    "2025-01-00T10:00", "2025-01-32T10:00",
                           "2025-01-05T24:00",    "2025-01-05T10:60", "2024-1-05T10:00",
                           "2024-01-05T10:00:00", "2024-01-05 10:00", "2024-01-05T1a:00",
                           "+024-01-05T10:00",    "2024-01-05T10:0",  "",
                           "２０２４-01-05T10:00"};
  for (const char* s : invalid) EXPECT_FALSE(validLocalDate(s)) << s;
}

TEST(ValidLocalDate, MinutesSkippedByTheClockAreRefused) {
  LocalZone zone("America/New_York");
  EXPECT_FALSE(validLocalDate("2025-03-09T02:30"));  // the clock jumps from 02:00 to 03:00
  EXPECT_TRUE(validLocalDate("2025-03-09T03:30"));
  EXPECT_TRUE(validLocalDate("2025-11-02T01:30"));  // happens twice, but exists
}

}  // namespace

namespace {

// A Store on a fresh folder, removed afterwards.
class ScratchStore {
 public:
  ScratchStore() {
    dir_ =
        std::filesystem::temp_directory_path() /
        ("kestova-call-recording-" + std::to_string(::getpid()) + "-" + std::to_string(counter_++));
    std::filesystem::remove_all(dir_);
    Result<std::unique_ptr<Store>> opened = Store::NewStore(dir_);
    if (opened.ok()) store_ = std::move(opened.value());
  }
  ~ScratchStore() {
    store_.reset();
    std::filesystem::remove_all(dir_);
  }
  Store* get() { return store_.get(); }

 private:
  static inline int counter_ = 0;
  std::filesystem::path dir_;
  std::unique_ptr<Store> store_;
};

TEST(Save, ConflictsAreTheirFixedErrors) {
  ScratchStore scratch;
  ASSERT_NE(scratch.get(), nullptr);
  Store& store = *scratch.get();
  ASSERT_TRUE(store.db
                  .Exec("INSERT INTO leads(name, import_key, callback_at, contact_name) "
                        "VALUES ('会社', 'k', '2025-04-01T09:00', '田中')")
                  .ok());
  Call callback;
  callback.lead_id = "1";
  callback.result = "不通";
  callback.idempotency_key = "callback-conflict";
  callback.callback_action = "complete";
  callback.expected_callback_at = "";
  Result<CallSaveResult> r = Save(store, callback);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(kCallbackChangedElsewhere));
  EXPECT_FALSE(r.error().is(kContactChangedElsewhere));

  Call contact = callback;
  contact.idempotency_key = "contact-conflict";
  contact.callback_action = "keep";
  contact.expected_contact_name = "佐藤";
  contact.contact_name = "鈴木";
  r = Save(store, contact);
  ASSERT_FALSE(r.ok());
  EXPECT_TRUE(r.error().is(kContactChangedElsewhere));
  EXPECT_FALSE(r.error().is(kCallbackChangedElsewhere));
}

}  // namespace
