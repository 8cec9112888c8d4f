#include "app/routes.h"

#include "app/backup_routes.h"
#include "app/clearing_routes.h"
#include "app/migration_routes.h"
#include "app/shutdown.h"
#include "app/static_files.h"
#include "app/support.h"
#include "calling/call_recording.h"
#include "calling/call_undo.h"
#include "calling/csv_export.h"
#include "calling/csv_import.h"
#include "calling/import_reviews.h"
#include "calling/lead_records.h"
#include "calling/metrics_config.h"
#include "calling/queue.h"
#include "calling/schedules.h"
#include "calling/stats.h"
#include "calling/work_state.h"
#include "cards/business_card_links.h"
#include "cards/business_card_ocr.h"
#include "phonelink/mobile_routes.h"
#include "phonelink/optional_dial.h"
#include "phonelink/pc_tab_watch.h"
#include "pipeline/deals.h"
#include "pipeline/lead_people.h"
#include "pipeline/manual_leads.h"
#include "pipeline/product_templates.h"
#include "pipeline/research.h"
#include "pipeline/sales_visits.h"
#include "pipeline/talk_scripts.h"

namespace {

constexpr size_t KiB = 1024;
constexpr size_t MiB = 1024 * KiB;

BodyLimit hardLimit(size_t bytes) {
  return {bytes, true};
}
BodyLimit readLimit(size_t bytes) {
  return {bytes, false};
}
// Large uploads go to a private temporary file as they arrive, so a slow client
// holds neither memory nor the Store.
BodyLimit spooledHardLimit(size_t bytes) {
  return {bytes, true, true};
}

Route api(std::string pattern, std::vector<std::string> methods, BodyLimit limit,
          WrongMethod wrongMethod, std::function<void(Exchange&)> handler) {
  return Route{std::move(pattern), true, std::move(methods), limit, wrongMethod,
               std::move(handler)};
}

// Routes whose handlers answer every method alike.
Route anyMethod(std::string pattern, std::function<void(Exchange&)> handler) {
  return api(std::move(pattern), {}, {}, WrongMethod::kNotChecked, std::move(handler));
}

const WrongMethod kEmpty = WrongMethod::kEmpty;
const WrongMethod kText = WrongMethod::kText;

}  // namespace

Router buildRouter(AppContext& app) {
  Router r;
  Store& store = app.store;
  // The saves that may still be undone; shared by the two routes that need them.
  auto recent = std::make_shared<RecentSaves>();
  // In the order of the route table.
  // The two quick routes read only memory: they answer even while every worker
  // waits on a long Store operation.
  r.add(Route{"/", false, {}, {}, WrongMethod::kNotChecked, serveStatic, true});
  r.add(Route{"/api/config",
              false,
              {},
              {},
              WrongMethod::kNotChecked,
              [&app](Exchange& ex) { handleConfig(app, ex); },
              true});
  r.add(api("/api/support/diagnostics", {"GET"}, {}, kEmpty,
            [&store](Exchange& ex) { handleDiagnostics(store, ex); }));
  r.add(api("/api/app/shutdown", {"POST"}, {}, kEmpty,
            [&app](Exchange& ex) { handleShutdown(app.shutdown, ex); }));
  r.add(api("/api/dial-mode", {"GET", "POST"}, hardLimit(1 * KiB), kEmpty,
            [&app](Exchange& ex) { handleDialMode(app.dialPrefs, ex); }));
  r.add(api("/api/dial-prepare", {"GET"}, {}, kEmpty,
            [&store](Exchange& ex) { handleDialPrepare(store, ex); }));
  r.add(api("/api/call-checkpoint", {"GET", "POST", "DELETE"}, hardLimit(8 * KiB), kEmpty,
            [&store](Exchange& ex) { handleCallCheckpoint(store, ex); }));
  r.add(api("/api/work-state", {"GET", "POST"}, hardLimit(8 * KiB), kEmpty,
            [&store](Exchange& ex) { handleWorkState(store, ex); }));
  r.add(api("/api/product-templates", {"GET", "POST"}, hardLimit(16 * KiB), kEmpty,
            [&store](Exchange& ex) { handleProductTemplates(store, ex); }));
  r.add(api("/api/metrics-config", {"GET", "POST"}, hardLimit(8 * KiB), kEmpty,
            [&store](Exchange& ex) { handleMetricsConfig(store, ex); }));
  r.add(api("/api/call-dashboard", {"GET"}, {}, kEmpty,
            [&store](Exchange& ex) { handleCallDashboard(store, ex); }));
  r.add(api("/api/sales-visits", {"GET", "POST"}, hardLimit(16 * KiB), kEmpty,
            [&store](Exchange& ex) { handleSalesVisits(store, ex); }));
  r.add(api("/api/visit-edit-history", {"GET"}, {}, kEmpty,
            [&store](Exchange& ex) { handleVisitEditHistory(store, ex); }));
  r.add(anyMethod("/api/stats", [&store](Exchange& ex) { handleStats(store, ex); }));
  r.add(
      api("/api/alerts", {"GET"}, {}, kText, [&store](Exchange& ex) { handleAlerts(store, ex); }));
  r.add(api("/api/export/leads", {"GET"}, {}, kText,
            [&store](Exchange& ex) { exportCSVHandler(store, ex); }));
  r.add(api("/api/export/calls", {"GET"}, {}, kText,
            [&store](Exchange& ex) { exportCallsHandler(store, ex); }));
  r.add(api("/api/industries", {"GET"}, {}, kText,
            [&store](Exchange& ex) { handleIndustries(store, ex); }));
  r.add(api("/api/list-sources", {"GET"}, {}, kEmpty,
            [&store](Exchange& ex) { handleListSources(store, ex); }));
  r.add(anyMethod("/api/leads", [&store](Exchange& ex) { handleLeads(store, ex); }));
  r.add(api("/api/leads/manual", {"POST"}, hardLimit(64 * KiB), kEmpty,
            [&store](Exchange& ex) { handleManualLead(store, ex); }));
  r.add(api("/api/queue-progress", {"GET"}, {}, kEmpty,
            [&store](Exchange& ex) { handleQueueProgress(store, ex); }));
  r.add(anyMethod("/api/lead/", [&store](Exchange& ex) { handleLead(store, ex); }));
  r.add(api("/api/lead-people", {"POST"}, hardLimit(8 * KiB), kEmpty,
            [&store](Exchange& ex) { handleLeadPeople(store, ex); }));
  r.add(api("/api/contact-details", {"POST"}, hardLimit(8 * KiB), kEmpty,
            [&store](Exchange& ex) { handleContactDetails(store, ex); }));
  r.add(
      api("/api/business-card/ocr", {"POST"}, hardLimit(8 * MiB + 32 * KiB), kEmpty, cardOCRHTTP));
  r.add(api("/api/business-card/links", {"GET", "POST"}, hardLimit(8 * MiB + 64 * KiB), kEmpty,
            [&store](Exchange& ex) { handleBusinessCardLinks(store, ex); }));
  r.add(api("/api/research/", {"GET", "PUT"}, hardLimit(128 * KiB), kText,
            [&store](Exchange& ex) { handleResearch(store, ex); }));
  r.add(api("/api/call", {"POST"}, readLimit(102400), kText,
            [&store, recent](Exchange& ex) { handleCall(store, *recent, ex); }));
  r.add(api("/api/call/undo", {"POST"}, hardLimit(1 * KiB), kText,
            [&store, recent](Exchange& ex) { handleCallUndo(store, *recent, ex); }));
  r.add(api("/api/import", {"POST"}, spooledHardLimit(16 * MiB), kText,
            [&store](Exchange& ex) { handleImport(store, ex); }));
  r.add(api("/api/import-reviews", {"GET"}, {}, kEmpty,
            [&store](Exchange& ex) { handleImportReviews(store, ex); }));
  r.add(api("/api/import-reviews/ack", {"POST"}, hardLimit(1 * KiB), kEmpty,
            [&store](Exchange& ex) { handleAcknowledgeImportReview(store, ex); }));
  r.add(api("/api/mondrel/clear-preview", {"GET"}, {}, kEmpty,
            [&store](Exchange& ex) { handleFreeClearPreview(store, ex); }));
  r.add(api("/api/mondrel/clear", {"POST"}, readLimit(2 * KiB), kEmpty,
            [&store](Exchange& ex) { handleFreeClear(store, ex); }));
  r.add(
      api("/api/backup", {"POST"}, {}, kText, [&store](Exchange& ex) { handleBackup(store, ex); }));
  r.add(api("/api/backups", {"GET"}, {}, kText,
            [&store](Exchange& ex) { handleBackups(store, ex); }));
  r.add(api("/api/restore", {"POST"}, readLimit(4 * KiB), kText,
            [&app](Exchange& ex) { handleRestore(app.store, app.beforeRestore, ex); }));
  r.add(api("/api/migrate", {"POST"}, {}, kText,
            [&store](Exchange& ex) { handleMigrateLegacy(store, ex); }));
  r.add(api("/api/scripts", {"GET", "POST"}, readLimit(16 * KiB), kText,
            [&store](Exchange& ex) { handleScripts(store, ex); }));
  r.add(api("/api/schedules", {"GET"}, {}, kText,
            [&store](Exchange& ex) { handleSchedules(store, ex); }));
  r.add(api("/api/schedule/update", {"POST"}, readLimit(8 * KiB), kText,
            [&store](Exchange& ex) { handleScheduleUpdate(store, ex); }));
  r.add(api("/api/deals", {"GET", "POST"}, readLimit(32 * KiB), kText,
            [&store](Exchange& ex) { handleDeals(store, ex); }));
  r.add(api("/api/migrate-v02", {"POST"}, {}, kText,
            [&store](Exchange& ex) { handleMigrateV02(store, ex); }));
  r.add(api("/api/migrate-v03", {"POST"}, {}, kText,
            [&store](Exchange& ex) { handleMigrateV03(store, ex); }));
  PhoneRelay& relay = app.relay;
  ConsentFlag& consent = app.mobileConsentAccepted;
  r.add(api("/api/mobile/consent", {"POST"}, readLimit(1 * KiB), kText,
            [&consent](Exchange& ex) { handleMobileConsent(consent, ex); }));
  auto start = [&](const char* path, ModeStart mode) {
    r.add(api(path, {"POST"}, {}, kText, [&relay, &consent, mode](Exchange& ex) {
      handleMobileStart(relay, consent, mode, ex);
    }));
  };
  start("/api/mobile/start-lan", &PhoneRelay::StartLANEasy);
  start("/api/mobile/start-trusted-https", &PhoneRelay::StartTrustedLANHTTPS);
  start("/api/mobile/start-safe", &PhoneRelay::StartTailnet);
  start("/api/mobile/start", &PhoneRelay::Start);
  r.add(api("/api/mobile/ca", {"GET"}, {}, kText,
            [&relay](Exchange& ex) { handleMobileCA(relay, ex); }));
  r.add(api("/api/mobile/stop", {"POST"}, {}, kText,
            [&relay, &consent](Exchange& ex) { handleMobileStop(relay, consent, ex); }));
  r.add(api("/api/mobile/code", {"POST"}, {}, kText,
            [&relay](Exchange& ex) { handleMobileCode(relay, ex); }));
  r.add(api("/api/mobile/approve", {"POST"}, readLimit(4 * KiB), kText,
            [&relay](Exchange& ex) { handleMobileApprove(relay, ex); }));
  r.add(api("/api/mobile/reject", {"POST"}, readLimit(4 * KiB), kText,
            [&relay](Exchange& ex) { handleMobileReject(relay, ex); }));
  r.add(anyMethod("/api/mobile/state", [&relay](Exchange& ex) { handleMobileState(relay, ex); }));
  r.add(api("/api/mobile/tab-watch", {"GET"}, {}, kText,
            [&relay](Exchange& ex) { servePCTabWatch(relay, ex); }));
  r.add(api("/api/mobile/tab-close", {"POST"}, readLimit(4 * KiB), kText,
            [&relay](Exchange& ex) { handlePCTabClose(relay, ex); }));
  r.add(api("/api/mobile/current", {"POST"}, readLimit(4 * KiB), kText,
            [&relay](Exchange& ex) { handlePCTabCurrent(relay, ex); }));
  return r;
}
