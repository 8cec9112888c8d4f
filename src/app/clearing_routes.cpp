#include "app/clearing_routes.h"

#include "http/json_fields.h"
#include "storage/mondrel_clear.h"

namespace {

constexpr const char* kConfirmAll = "全件削除";
constexpr const char* kConfirmSample = "サンプル削除";

JSON previewJSON(const FreeClearPreview& p) {
  JSON body;
  body["total"] = p.total;
  body["sample"] = p.sample;
  return body;
}

struct ClearRequest {
  std::string mode;
  std::string confirmation;
  FreeClearPreview expected;
};

Result<ClearRequest> decodeClearRequest(Exchange& ex) {
  Result<JSON> body = decodeJSONBody(ex);
  if (!body.ok()) return body.error();
  ClearRequest req;
  JSON expected;
  Status fields = JSONFields(body.value())
                      .text("mode", req.mode)
                      .text("confirmation", req.confirmation)
                      .raw("expected", expected)
                      .status();
  if (!fields.ok()) return fields.error();
  Status counts = JSONFields(expected)
                      .integer("total", req.expected.total)
                      .integer("sample", req.expected.sample)
                      .status();
  if (!counts.ok()) return counts.error();
  return req;
}

}  // namespace

void handleFreeClearPreview(Store& store, Exchange& ex) {
  Result<FreeClearPreview> preview = GetFreeClearPreview(store);
  if (!preview.ok()) return errorResp(ex.res, 500, preview.error());
  jsonResp(ex.res, 200, previewJSON(preview.value()));
}

void handleFreeClear(Store& store, Exchange& ex) {
  Result<ClearRequest> req = decodeClearRequest(ex);
  if (!req.ok()) return errorResp(ex.res, 400, req.error());
  const ClearRequest& r = req.value();
  const char* word = r.mode == "all" ? kConfirmAll : kConfirmSample;
  if (r.confirmation != word) return errorResp(ex.res, 400, "削除確認の入力が一致しません");
  Result<FreeClearResult> cleared = ClearFreeLeads(store, r.mode, r.expected);
  if (!cleared.ok()) return errorResp(ex.res, 409, cleared.error());
  JSON body;
  body["deleted"] = cleared.value().deleted;
  body["remaining"] = cleared.value().remaining;
  body["safety_backup"] = cleared.value().safety_backup;
  jsonResp(ex.res, 200, body);
}
