#include "phonelink/mobile_routes.h"

#include "http/json_fields.h"

namespace {

constexpr const char* kConsentVersion = "http-lan-preview-v2";

void answerState(Exchange& ex, const Result<JSON>& state) {
  if (!state.ok()) return errorResp(ex.res, 400, state.error());
  jsonResp(ex.res, 200, state.value());
}

// Approve and reject: {"request_id":...}, then the relay's decision.
void decideRequest(Exchange& ex, Result<JSON> (PhoneRelay::*decide)(const std::string&),
                   PhoneRelay& relay) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  std::string id;
  Status fields = JSONFields(body.value()).text("request_id", id).status();
  if (!fields.ok()) return errorResp(ex.res, 400, fields.error());
  answerState(ex, (relay.*decide)(id));
}

}  // namespace

void stopPhoneLink(PhoneRelay& relay, ConsentFlag& consent) {
  relay.Stop();
  consent = false;
}

void handleMobileConsent(ConsentFlag& consent, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  bool accepted = false;
  std::string version;
  Status fields = JSONFields(body.value())
                      .boolean("accepted", accepted)
                      .text("consent_version", version)
                      .status();
  if (!fields.ok()) return errorResp(ex.res, 400, fields.error());
  if (!accepted || version != kConsentVersion) {
    return errorResp(ex.res, 400, "利用条件への明示的な同意が必要です");
  }
  consent = true;
  JSONMap answer;
  answer["accepted"] = true;
  jsonResp(ex.res, 200, JSON(answer));
}

void handleMobileStart(PhoneRelay& relay, const ConsentFlag& consent, ModeStart start,
                       Exchange& ex) {
  if (!consent) {
    return errorResp(ex.res, 403, "テレアポ画面で利用条件を確認・同意してから接続してください");
  }
  answerState(ex, (relay.*start)());
}

void handleMobileCA(PhoneRelay& relay, Exchange& ex) {
  Result<std::string> certificate = relay.PublicCACertificate();
  if (!certificate.ok()) return errorResp(ex.res, 400, certificate.error());
  ex.res.status = 200;
  setHeader(ex.res, "Content-Type", "application/x-x509-ca-cert");
  setHeader(ex.res, "Content-Disposition", "attachment; filename=\"Velmora_Kestova_Local_CA.crt\"");
  setHeader(ex.res, "Cache-Control", "no-store");
  setHeader(ex.res, "X-Content-Type-Options", "nosniff");
  ex.res.body = std::move(certificate).value();
}

void handleMobileStop(PhoneRelay& relay, ConsentFlag& consent, Exchange& ex) {
  stopPhoneLink(relay, consent);
  jsonResp(ex.res, 200, relay.State());
}

void handleMobileCode(PhoneRelay& relay, Exchange& ex) {
  answerState(ex, relay.Generate());
}

void handleMobileApprove(PhoneRelay& relay, Exchange& ex) {
  decideRequest(ex, &PhoneRelay::Approve, relay);
}

void handleMobileReject(PhoneRelay& relay, Exchange& ex) {
  decideRequest(ex, &PhoneRelay::Reject, relay);
}

void handleMobileState(PhoneRelay& relay, Exchange& ex) {
  jsonResp(ex.res, 200, relay.State());
}
