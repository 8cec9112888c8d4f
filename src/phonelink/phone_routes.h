// The four JSON routes of the phone-facing server: ask to pair, poll for
// approval, read the lead the PC shows, and check a number right before
// dialling. Fail-closed throughout: the phone is told a lead only while its
// session is live, it comes from the bound peer, and the lead is still the one
// the PC shows; any doubt answers an error, never stale data. Tokens and ids
// are compared byte for byte with what the phone sent.
#pragma once

#include <cstddef>
#include <string>

#include "http/exchange.h"

class PhoneRelay;

// The most a phone's JSON body may hold.
inline constexpr size_t kPhoneBodyLimit = 8192;

// The peer's address in canonical text; "" when it does not parse.
std::string remotePhoneIP(const Request& req);

// POST /phone/request {"code"} or {"pair"}.
void phoneRequest(PhoneRelay& relay, const std::string& baseURL, Exchange& ex);
// GET /phone/status with X-Phone-Request (or ?request_id=).
void phoneStatus(PhoneRelay& relay, Exchange& ex);
// GET /phone/current with X-Phone-Session.
void phoneCurrent(PhoneRelay& relay, Exchange& ex);
// The same answer given on the I/O thread when the database is free at once;
// false (nothing answered) when phoneCurrent must wait for it on a worker.
bool phoneCurrentAtOnce(PhoneRelay& relay, Exchange& ex);
// POST /phone/dial-check {"lead_id","phone"} with X-Phone-Session.
void phoneDialCheck(PhoneRelay& relay, const std::string& baseURL, Exchange& ex);
