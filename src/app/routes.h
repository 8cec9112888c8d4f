// Wires every route of the browser API to its subsystem's handler.
#pragma once

#include "app/app_context.h"
#include "http/router.h"

Router buildRouter(AppContext& app);
