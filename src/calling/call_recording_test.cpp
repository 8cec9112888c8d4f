#include "calling/call_recording.h"

#include <gtest/gtest.h>

#include "storage/scratch_store.h"

namespace {

TEST(Save, ConflictsAreTheirFixedErrors) {
  ScratchStore scratch("call-recording");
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
