#pragma once

// The library context over the toolkit's built-in resource list, built once per process
// and kept for it. Every wrapper object holds a reference to it instead of building its
// own: the index, the lookup stages and the cached read-only view that crypto contexts
// take are made once. No wrapper object changes its library context (it adds no list,
// filter or provider), and the context's lookups are safe from several threads, since its
// index is held for each read and copied before any change.

struct Z_LIB_CTX;

namespace ZEL::Crypto::detail {

// One more reference to the built-in library context, released with Z_LIB_CTX_free; 0 or a
// toolkit code. The caller holds a Z_GLOBAL_init reference while it uses it.
int referenceBuiltinLibrary(Z_LIB_CTX** out);

}  // namespace ZEL::Crypto::detail
