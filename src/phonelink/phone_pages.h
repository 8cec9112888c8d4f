// The phone page (/mobile with its script and style sheet), served by the
// phone-facing server from the embedded web files.
#pragma once

#include "http/exchange.h"

// Answers the embedded web file `file` with `contentType`, never cached; a
// missing file answers 404 "not found".
void servePhonePage(Exchange& ex, const char* file, const char* contentType);
