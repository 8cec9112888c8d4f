#pragma once

// The one version label: the start banner, /api/config and the diagnostics.
inline constexpr const char* kVersionLabel = "Mondrel-v1.3.0";
