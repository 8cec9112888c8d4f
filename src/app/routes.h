// Wires every route of the browser API to its subsystem's handler.
#pragma once

#include "app/app_context.h"
#include "app/router.h"

Router buildRouter(AppContext& app);
