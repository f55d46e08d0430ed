#pragma once

// The toolkit is compiled with hidden visibility and linked into each deliverable that
// holds it. Classes marked with this macro keep default visibility, so that their type
// information is one and the same in every deliverable and a `catch` by type works
// whichever library threw.
#define ZEL_CRYPTO_VISIBLE __attribute__((visibility("default")))
