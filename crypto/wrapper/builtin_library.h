#pragma once

// The library context over the toolkit's built-in resource list, built once per process
// and kept for it. Wrapper objects do not use it directly: each takes its own copy, which
// shares the built-in context's resource index, so a wrapper object never rebuilds the
// index and never shares a context with another object.

struct Z_LIB_CTX;

namespace ZEL::Crypto::detail {

// A new library context of the caller's own (one reference), copied from the built-in one;
// 0 or a toolkit code. The caller holds a Z_GLOBAL_init reference while it uses the copy.
int copyBuiltinLibrary(Z_LIB_CTX** out);

}  // namespace ZEL::Crypto::detail
