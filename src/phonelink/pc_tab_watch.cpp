#include "phonelink/pc_tab_watch.h"

#include "calling/lead_records.h"
#include "http/json_fields.h"
#include "phonelink/pc_tabs.h"
#include "util/text.h"

namespace {

constexpr const char* kInvalidTabRequest = "タブ指定が無効です";

bool validTab(const std::string& kind, const std::string& tab) {
  return validTabKind(kind) && validTabID(tab);
}

// A main tab registers without a lead and reports it later; a callback tab
// registers with its one lead.
bool validWatchLead(const std::string& kind, const std::string& lead) {
  if (kind == kTabMain) return lead.empty();
  size_t length = codePointCount(lead);
  return length >= 1 && length <= 18;
}

JSON okAnswer() {
  JSONMap answer;
  answer["ok"] = true;
  return JSON(answer);
}

// Whether the lead exists; false with the answer written when it does not or
// cannot be read.
bool leadExists(PhoneRelay& relay, const std::string& lead, const char* missing, Exchange& ex) {
  Result<std::optional<LeadView>> view = Get(relay.store, lead);
  if (!view.ok()) {
    errorResp(ex.res, 500, view.error());
    return false;
  }
  if (!view.value()) {
    errorResp(ex.res, 404, missing);
    return false;
  }
  return true;
}

}  // namespace

void servePCTabWatch(PhoneRelay& relay, Exchange& ex) {
  std::string kind = ex.query("kind"), tab = ex.query("tab"), lead = ex.query("lead");
  if (!validTab(kind, tab) || !validWatchLead(kind, lead)) {
    return errorResp(ex.res, 400, kInvalidTabRequest);
  }
  // The lead is read before the relay's mutex is taken.
  if (!lead.empty() && !leadExists(relay, lead, "企業が見つかりません", ex)) return;
  TabWatchKeeper& keeper = relay.tabWatches();
  Status ready = keeper.ready();
  if (!ready.ok()) return textResp(ex.res, 500, "stream unsupported");
  Result<uint64_t> claim = relay.ClaimPCTab(kind, tab, lead);
  if (!claim.ok()) return errorResp(ex.res, 409, claim.error());
  ex.res.status = 200;
  setHeader(ex.res, "Cache-Control", "no-store, no-transform");
  setHeader(ex.res, "Content-Type", "text/event-stream; charset=utf-8");
  setHeader(ex.res, "X-Accel-Buffering", "no");
  // Whatever ends this stream releases exactly this claim: a newer watch of the
  // same tab carries another generation and stays.
  uint64_t generation = claim.value();
  keeper.hold(ex.res.startStream(),
              [&relay, kind, tab, generation] { relay.ReleasePCTab(kind, tab, generation); });
}

void handlePCTabClose(PhoneRelay& relay, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  std::string kind, tab;
  bool decoded =
      body.ok() && JSONFields(body.value()).text("kind", kind).text("tab", tab).status().ok();
  if (!decoded || !validTab(kind, tab)) return errorResp(ex.res, 400, kInvalidTabRequest);
  relay.ReleasePCTab(kind, tab, 0);
  jsonResp(ex.res, 200, okAnswer());
}

void handlePCTabCurrent(PhoneRelay& relay, Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return errorResp(ex.res, 400, body.error());
  std::string id, tab, kind;
  Status fields =
      JSONFields(body.value()).text("id", id).text("tab", tab).text("kind", kind).status();
  if (!fields.ok()) return errorResp(ex.res, 400, fields.error());
  if (!validTab(kind, tab)) return errorResp(ex.res, 400, "画面の認証状態を確認できません");
  if (!id.empty() && !leadExists(relay, id, "架電先が見つかりません", ex)) return;
  Status updated = relay.UpdatePCTab(kind, tab, id);
  if (!updated.ok()) return errorResp(ex.res, 409, updated.error());
  jsonResp(ex.res, 200, okAnswer());
}
