#include "dispatch/providers.h"

// The counted lengths include the terminating zero for the two real providers.
const Z_PROVIDER ZI_PROVIDER_DEFAULT = {1, 27, "ZEL GAVRO DEFAULT PROVIDER", 0};
const Z_PROVIDER ZI_PROVIDER_SOFTWARE = {1, 28, "ZEL GAVRO SOFTWARE PROVIDER", 0};
const Z_PROVIDER ZI_PROVIDER_DEPRECATED = {0, 10, "Deprecated", 1};
