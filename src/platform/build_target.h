// The system and architecture this program was built for, as "system/architecture"
// ("windows/amd64", "linux/amd64"): shown in the support diagnostics.
#pragma once

const char* buildTarget();
