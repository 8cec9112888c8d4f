// The PC's routes of the phone link, behind the token check: consent, the start
// of a connection mode, code generation, approval and rejection of the phone's
// request, the state the PC page polls, and stop.
#pragma once

#include "http/exchange.h"
#include "phonelink/phone_relay.h"

// Stops the link and withdraws consent: after /api/mobile/stop and before a
// restore replaces the data, the operator must consent again.
void stopPhoneLink(PhoneRelay& relay, ConsentFlag& consent);

// POST /api/mobile/consent {"accepted":true,"consent_version":"http-lan-preview-v2"}.
void handleMobileConsent(ConsentFlag& consent, Exchange& ex);
// The start routes (POST /api/mobile/start-lan, /start, /start-safe,
// /start-trusted-https): `start` is the relay's start of that mode.
using ModeStart = Result<JSON> (PhoneRelay::*)();
void handleMobileStart(PhoneRelay& relay, const ConsentFlag& consent, ModeStart start,
                       Exchange& ex);
// GET /api/mobile/ca: the local authority's certificate as a download.
void handleMobileCA(PhoneRelay& relay, Exchange& ex);
// POST /api/mobile/stop.
void handleMobileStop(PhoneRelay& relay, ConsentFlag& consent, Exchange& ex);
// POST /api/mobile/code.
void handleMobileCode(PhoneRelay& relay, Exchange& ex);
// POST /api/mobile/approve and /api/mobile/reject {"request_id":...}.
void handleMobileApprove(PhoneRelay& relay, Exchange& ex);
void handleMobileReject(PhoneRelay& relay, Exchange& ex);
// Any method on /api/mobile/state.
void handleMobileState(PhoneRelay& relay, Exchange& ex);
