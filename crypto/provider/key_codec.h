#pragma once

// The default provider's key codec (resource 600, subtype 100004): a secret key goes through
// a key wrap as its own bytes, and comes back as a new secret key of those bytes.

#include "dispatch/res_item.h"

// The codec's item, ended by a null entry, for the built-in list.
Z_RES_LIST zi_prov_key_codec_items();
