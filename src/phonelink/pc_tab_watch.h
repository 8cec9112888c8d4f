// The PC routes through which browser tabs claim the phone: the watch stream a
// tab holds open for as long as it wants the claim, the farewell a closing tab
// sends, and the report of the lead a tab shows.
#pragma once

#include "http/exchange.h"
#include "phonelink/phone_relay.h"

// GET /api/mobile/tab-watch?kind=&tab=&lead= : an event stream that holds the
// tab's claim until the connection ends.
void servePCTabWatch(PhoneRelay& relay, Exchange& ex);
// POST /api/mobile/tab-close {"kind","tab"}.
void handlePCTabClose(PhoneRelay& relay, Exchange& ex);
// POST /api/mobile/current {"id","tab","kind"}.
void handlePCTabCurrent(PhoneRelay& relay, Exchange& ex);
