// The guard in front of every request to the phone-facing server. It refuses a
// request not addressed to the listener's own host (DNS rebinding), one that
// does not come from the PC's LAN binding or over the mode's transport, and
// sets the security headers of every answer. It reads only the listener's fixed
// configuration and the system's interface list, never the relay's mutex, so it
// can run on the server's I/O thread.
#pragma once

#include <string>

#include "http/request.h"
#include "http/response.h"
#include "phonelink/phone_server.h"

// isLANPeer: true only in the two LAN modes, when `peer` is an address inside
// the recorded network and (with a recorded interface) the binding still holds.
bool isLANPeer(const PhoneServerConfig& config, const std::string& peer);

// True when the request may go on; otherwise the plain-text refusal is written.
bool phoneGuard(const PhoneServerConfig& config, const Request& req, Response& res);
