#include "calling/call_recording.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/permissions.h"

namespace {

// A Store on a fresh folder, removed afterwards.
class ScratchStore {
 public:
  ScratchStore() {
    Result<std::filesystem::path> made =
        makeUniquePrivateDir(std::filesystem::temp_directory_path(), "kestova-call-recording-");
    if (!made.ok()) return;
    dir_ = made.value();
    Result<std::unique_ptr<Store>> opened = Store::NewStore(dir_);
    if (opened.ok()) store_ = std::move(opened.value());
  }
  ~ScratchStore() {
    store_.reset();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  Store* get() { return store_.get(); }

 private:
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
