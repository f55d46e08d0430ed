#pragma once

#include "dispatch/res_item.h"

// The providers that register the built-in items, and the placeholder provider whose
// items every lookup drops.
extern const Z_PROVIDER ZI_PROVIDER_DEFAULT;     // "ZEL GAVRO DEFAULT PROVIDER"
extern const Z_PROVIDER ZI_PROVIDER_SOFTWARE;    // "ZEL GAVRO SOFTWARE PROVIDER"
extern const Z_PROVIDER ZI_PROVIDER_DEPRECATED;  // "Deprecated"
