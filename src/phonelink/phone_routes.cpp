#include "phonelink/phone_routes.h"

#include <functional>
#include <initializer_list>
#include <mutex>
#include <utility>

#include "calling/lead_records.h"
#include "http/json_fields.h"
#include "phonelink/dial_number.h"
#include "phonelink/ip_network.h"
#include "phonelink/phone_relay.h"

namespace {

constexpr const char* kSessionHeader = "X-Phone-Session";

// decodeBody: POST only, a JSON content type, one JSON value within the body
// limit whose expected keys are texts. False when the refusal was written.
bool decodeBody(Exchange& ex, std::initializer_list<std::pair<const char*, std::string*>> fields) {
  if (ex.method() != "POST") {
    textResp(ex.res, 405, "method");
    return false;
  }
  if (ex.header("Content-Type").rfind("application/json", 0) != 0) {
    textResp(ex.res, 415, "content-type");
    return false;
  }
  Result<JSON> body = decodeJSONBody(ex);
  bool decoded = body.ok();
  if (decoded) {
    JSONFields reader(body.value());
    for (const auto& [key, out] : fields) reader.text(key, *out);
    decoded = reader.status().ok();
  }
  if (!decoded) textResp(ex.res, 400, "bad request");
  return decoded;
}

JSON leadAnswer(const LeadView& view) {
  JSONMap lead;
  lead["id"] = view.lead.id;
  lead["name"] = view.lead.name;
  lead["phone"] = view.lead.phone;
  lead["status"] = view.lead.status;
  lead["do_not_call"] = view.lead.do_not_call || view.blocked_number;
  JSONMap answer;
  answer["lead"] = std::move(lead);
  return JSON(answer);
}

JSON noLead() {
  JSONMap answer;
  answer["lead"] = nullptr;
  return JSON(answer);
}

}  // namespace

std::string remotePhoneIP(const Request& req) {
  return canonicalIP(req.peerAddress);
}

void phoneRequest(PhoneRelay& relay, const std::string& baseURL, Exchange& ex) {
  if (ex.hasHeader("Origin") && ex.header("Origin") != baseURL) {
    return textResp(ex.res, 403, "origin");
  }
  std::string code, pair;
  if (!decodeBody(ex, {{"code", &code}, {"pair", &pair}})) return;
  std::string peer = remotePhoneIP(ex.req);
  if (peer.empty()) return errorResp(ex.res, 403, "接続元が確認できません");
  PairingOutcome outcome = relay.RequestPairing(peer, code, pair);
  switch (outcome.kind) {
    case PairingOutcome::kTooManyAttempts:
      return errorResp(ex.res, 429, "試行回数が多すぎます。10分後に再試行してください");
    case PairingOutcome::kNoMatch:
      return errorResp(ex.res, 403, "QRまたは4桁コードが無効・期限切れです");
    case PairingOutcome::kPending:
      break;
  }
  JSONMap answer;
  answer["request_id"] = outcome.requestID;
  answer["status"] = "pending";
  jsonResp(ex.res, 200, JSON(answer));
}

void phoneStatus(PhoneRelay& relay, Exchange& ex) {
  std::string id = ex.header("X-Phone-Request");
  if (id.empty()) id = ex.query("request_id");
  RequestPoll poll = relay.PollRequest(remotePhoneIP(ex.req), id);
  if (!poll.error.empty()) return errorResp(ex.res, 403, poll.error);
  JSONMap answer;
  answer["status"] = poll.approved ? "approved" : "pending";
  if (poll.approved) answer["token"] = poll.token;
  jsonResp(ex.res, 200, JSON(answer));
}

namespace {

using LeadLookup = Result<std::optional<LeadView>>;
// The lead read for the phone; nullopt when it cannot be read without waiting.
using LeadRead = std::function<std::optional<LeadLookup>(const std::string&)>;

// Answers the phone's poll unless `read` cannot read the lead without waiting
// (then false, and nothing is answered).
bool answerCurrentLead(PhoneRelay& relay, Exchange& ex, const LeadRead& read) {
  std::string token = ex.header(kSessionHeader);
  std::string peer = remotePhoneIP(ex.req);
  std::optional<std::string> lead = relay.SessionLead(token, peer);
  if (!lead) {
    errorResp(ex.res, 403, "接続が切れました。再連携してください");
    return true;
  }
  if (lead->empty()) {
    jsonResp(ex.res, 200, noLead());
    return true;
  }
  // The lead is read without the relay's mutex, then the relay is asked again
  // whether this is still what the phone may see.
  std::optional<LeadLookup> view = read(*lead);
  if (!view) return false;
  if (!view->ok()) {
    errorResp(ex.res, 500, "読込エラー");
  } else if (!view->value()) {
    jsonResp(ex.res, 200, noLead());
  } else if (!relay.SessionStillShows(token, peer, *lead, false)) {
    errorResp(ex.res, 403, "接続または発信先が変更されました。再確認してください");
  } else {
    jsonResp(ex.res, 200, leadAnswer(*view->value()));
  }
  return true;
}

}  // namespace

// The phone polls this every few seconds: while the database is free it is read
// on the I/O thread, sparing the answer two thread hand-overs.
bool phoneCurrentAtOnce(PhoneRelay& relay, Exchange& ex) {
  return answerCurrentLead(relay, ex, [&relay](const std::string& id) {
    std::unique_lock<std::mutex> free(relay.store.mu, std::try_to_lock);
    if (!free.owns_lock()) return std::optional<LeadLookup>();
    return std::optional<LeadLookup>(GetLocked(relay.store, id));
  });
}

void phoneCurrent(PhoneRelay& relay, Exchange& ex) {
  answerCurrentLead(relay, ex, [&relay](const std::string& id) {
    return std::optional<LeadLookup>(Get(relay.store, id));
  });
}

void phoneDialCheck(PhoneRelay& relay, const std::string& baseURL, Exchange& ex) {
  if (ex.hasHeader("Origin") && ex.header("Origin") != baseURL) {
    return errorResp(ex.res, 403, "接続元を確認できません");
  }
  std::string leadID, phone;
  if (!decodeBody(ex, {{"lead_id", &leadID}, {"phone", &phone}})) return;
  if (leadID.empty() || phone.empty() || leadID.size() > 100 || phone.size() > 50) {
    return errorResp(ex.res, 400, "発信先を確認できません");
  }
  std::string token = ex.header(kSessionHeader);
  std::string peer = remotePhoneIP(ex.req);
  if (!relay.SessionStillShows(token, peer, leadID, true)) {
    return errorResp(ex.res, 403, "接続または企業が変更されました。発信先を確認してください");
  }
  Result<std::optional<LeadView>> view = Get(relay.store, leadID);
  if (!view.ok()) return errorResp(ex.res, 500, "発信先を確認できません");
  if (!view.value()) return errorResp(ex.res, 409, "企業が見つかりません");
  const LeadView& v = *view.value();
  std::string digits = digitsAndPlus(v.lead.phone);
  // The number the phone shows must still be the stored one, and callable.
  bool allowed =
      dialableNumber(digits) && phone == v.lead.phone && !v.lead.do_not_call && !v.blocked_number;
  if (!allowed) {
    return errorResp(ex.res, 409,
                     "番号変更・架電禁止・重複禁止のため発信できません。PCで確認してください");
  }
  if (!relay.SessionStillShows(token, peer, leadID, true)) {
    return errorResp(ex.res, 403, "発信先または接続が変更されました");
  }
  JSONMap answer;
  answer["allowed"] = true;
  answer["id"] = v.lead.id;
  answer["phone"] = v.lead.phone;
  answer["digits"] = digits;
  jsonResp(ex.res, 200, JSON(answer));
}
