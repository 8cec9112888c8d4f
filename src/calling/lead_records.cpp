#include "calling/lead_records.h"

#include <algorithm>

#include "calling/dnc_index.h"

namespace {

constexpr int kHistoryLimit = 15;

}  // namespace

Lead leadFromRow(const Row& r) {
  Lead l;
  l.id = dbtext(r, 0);
  l.name = dbtext(r, 1);
  l.trade_name = dbtext(r, 2);
  l.phone = dbtext(r, 3);
  l.industry = dbtext(r, 4);
  l.address = dbtext(r, 5);
  l.city = dbtext(r, 6);
  l.contact_name = dbtext(r, 7);
  l.status = dbtext(r, 8);
  l.memo = dbtext(r, 9);
  l.callback_at = dbtext(r, 10);
  l.appointment_at = dbtext(r, 11);
  l.do_not_call = dbint(r, 12) != 0;
  l.import_key = dbtext(r, 13);
  l.representative_name = dbtext(r, 14);
  l.representative_mobile = dbtext(r, 15);
  l.email = dbtext(r, 16);
  l.fax = dbtext(r, 17);
  l.website = dbtext(r, 18);
  l.corporate_number = dbtext(r, 19);
  l.list_source = dbtext(r, 20);
  l.list_acquired_on = dbtext(r, 21);
  return l;
}

Call callFromRow(const Row& r) {
  Call c;
  c.id = dbtext(r, 0);
  c.lead_id = dbtext(r, 1);
  c.called_at = dbtext(r, 2);
  c.result = dbtext(r, 3);
  c.memo = dbtext(r, 4);
  c.callback_at = dbtext(r, 5);
  c.appointment_at = dbtext(r, 6);
  c.contact_name = dbtext(r, 7);
  c.idempotency_key = dbtext(r, 8);
  return c;
}

namespace {

// A record's fields appended in declared order. ordered_json's operator[] looks
// every key up before inserting it, which made a page of leads (hundreds of
// fields) cost several times its own query.
class RecordFields {
 public:
  explicit RecordFields(size_t fields)
      : json_(JSON::object()), fields_(json_.get_ref<JSON::object_t&>()) {
    fields_.reserve(fields);
  }
  RecordFields& add(const char* key, JSON value) {
    fields_.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                         std::forward_as_tuple(std::move(value)));
    return *this;
  }
  JSON take() { return std::move(json_); }

 private:
  JSON json_;
  JSON::object_t& fields_;
};

}  // namespace

bool isCallResult(const std::string& result) {
  return std::find(kCallResults.begin(), kCallResults.end(), result) != kCallResults.end();
}

JSON leadJSON(const Lead& l) {
  RecordFields f(24);
  f.add("id", l.id)
      .add("name", l.name)
      .add("trade_name", l.trade_name)
      .add("phone", l.phone)
      .add("industry", l.industry)
      .add("address", l.address)
      .add("city", l.city)
      .add("contact_name", l.contact_name)
      .add("representative_name", l.representative_name)
      .add("representative_mobile", l.representative_mobile)
      .add("email", l.email)
      .add("fax", l.fax)
      .add("website", l.website)
      .add("corporate_number", l.corporate_number)
      .add("list_source", l.list_source)
      .add("list_acquired_on", l.list_acquired_on)
      .add("status", l.status)
      .add("memo", l.memo)
      .add("callback_at", l.callback_at)
      .add("appointment_at", l.appointment_at)
      .add("do_not_call", l.do_not_call)
      .add("import_key", l.import_key);
  if (l.smart_score != 0) f.add("smart_score", l.smart_score);
  if (!l.smart_reason.empty()) f.add("smart_reason", l.smart_reason);
  return f.take();
}

JSON callJSON(const Call& c) {
  RecordFields f(12);
  f.add("id", c.id)
      .add("lead_id", c.lead_id)
      .add("called_at", c.called_at)
      .add("result", c.result)
      .add("memo", c.memo)
      .add("callback_at", c.callback_at)
      .add("appointment_at", c.appointment_at)
      .add("contact_name", c.contact_name)
      .add("idempotency_key", c.idempotency_key);
  if (!c.callback_action.empty()) f.add("callback_action", c.callback_action);
  if (c.expected_callback_at) f.add("expected_callback_at", *c.expected_callback_at);
  if (c.expected_contact_name) f.add("expected_contact_name", *c.expected_contact_name);
  return f.take();
}

const char* const kInsertLeadSQL =
    "INSERT INTO leads(name, trade_name, phone, industry, address, city, contact_name, status, "
    "memo, callback_at, appointment_at, do_not_call, import_key, representative_name, "
    "representative_mobile, email, fax, website, corporate_number, list_source, "
    "list_acquired_on) VALUES (?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?,?) "
    "ON CONFLICT(import_key) DO NOTHING";

Params insertLeadParams(const Lead& l) {
  return {l.name,
          l.trade_name,
          l.phone,
          l.industry,
          l.address,
          l.city,
          l.contact_name,
          l.status,
          l.memo,
          l.callback_at,
          l.appointment_at,
          l.do_not_call,
          l.import_key,
          l.representative_name,
          l.representative_mobile,
          l.email,
          l.fax,
          l.website,
          l.corporate_number,
          l.list_source,
          l.list_acquired_on};
}

Result<int64_t> insertLead(NativeConn& db, const Lead& l) {
  return db.Exec(kInsertLeadSQL, insertLeadParams(l));
}

JSON leadViewJSON(const LeadView& v) {
  JSON history = JSON::array();
  for (const Call& c : v.history) history.push_back(callJSON(c));
  JSON j;
  j["lead"] = leadJSON(v.lead);
  j["history"] = std::move(history);
  j["blocked_number"] = v.blocked_number;
  j["blocked_other"] = v.blocked_other;
  return j;
}

Result<std::optional<LeadView>> Get(Store& store, const std::string& id) {
  std::lock_guard<std::mutex> lock(store.mu);
  return GetLocked(store, id);
}

Result<std::optional<LeadView>> GetLocked(Store& store, const std::string& id) {
  Result<Rows> leads = store.db.Query(
      std::string("SELECT ") + kLeadColumns + " FROM leads WHERE id = ? LIMIT 1", {id});
  if (!leads.ok()) return leads.error();
  if (leads.value().empty()) return std::optional<LeadView>();
  LeadView view;
  view.lead = leadFromRow(leads.value().front());
  Result<Rows> calls = store.db.Query(std::string("SELECT ") + kCallColumns +
                                          " FROM calls WHERE lead_id = ? "
                                          "ORDER BY called_at DESC, rowid DESC LIMIT ?",
                                      {view.lead.id, kHistoryLimit});
  if (!calls.ok()) return calls.error();
  for (const Row& r : calls.value()) view.history.push_back(callFromRow(r));
  Result<bool> blocked = numberBlockedLocked(store, view.lead.phone);
  if (!blocked.ok()) return blocked.error();
  view.blocked_number = blocked.value();
  view.blocked_other = blocked.value() && !view.lead.do_not_call;
  return std::optional<LeadView>(std::move(view));
}

void handleLead(Store& store, Exchange& ex) {
  Result<std::optional<LeadView>> view = Get(store, ex.rest);
  if (!view.ok()) return errorResp(ex.res, 500, view.error());
  if (!view.value()) return errorResp(ex.res, 404, "顧客が見つかりません");
  jsonResp(ex.res, 200, leadViewJSON(*view.value()));
}
