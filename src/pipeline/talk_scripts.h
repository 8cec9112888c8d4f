// Talk scripts: the five numbered texts the operator reads from during calls.
// Each slot holds its default text until the operator saves one; a saved text is
// kept as sent (an empty one stays empty), also across restarts.
#pragma once

#include <cstdint>
#include <string>

#include "http/exchange.h"
#include "storage/store.h"
#include "util/result.h"

// Slot 0 to 4 and at most 3000 characters; no database.
Status validateScript(int64_t id, const std::string& body);

// GET and POST /api/scripts.
void handleScripts(Store& store, Exchange& ex);
