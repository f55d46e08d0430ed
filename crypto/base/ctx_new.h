#pragma once

// The constructor the context families share (digest contexts, random contexts, entropy
// sources). Each family's construct function answers the size of its record when given no
// block, and builds the record inside a block of that size when given one; it may also be
// called with a caller's own block, which it then does not own. zi_ctx_new sizes, allocates
// and builds a record the family frees with its block, and replaces what the slot held only
// once the new block is there.
//
// A family is a struct naming its types and four functions:
//   using Context, Method, Size;          the record, its method table, the construct's size type
//   static constexpr flag kOwned;         the record's flag "the block is freed with the record"
//   construct(Context**, const Method*, void* block, Size*, Z_MEM*) -> ZiStatus
//   release(Context*)                     frees a record (and its block when owned); null ignored
//   abandon(Context*)                     cleans up after a failed construct that handed out a
//                                         record; the block itself is freed here
#include "base/mem.h"

#include <cstdint>

template <typename Family>
ZiStatus zi_ctx_new(typename Family::Context** slot, const typename Family::Method* method, Z_MEM* mem) {
    if (slot == nullptr) return ZI_ST_NULL_ARG;
    if (mem == nullptr && *slot != nullptr) mem = (*slot)->mem;
    if (mem == nullptr) return ZI_ST_NO_ALLOCATOR;

    typename Family::Size size = 0;
    if (ZiStatus rc = Family::construct(nullptr, method, nullptr, &size, mem)) return rc;
    // The record holds the state of a digest or generator: wiped when it goes back.
    ZiMemBlock block(mem, ZiMemBlock::Contents::Secret);
    if (ZiStatus rc = block.allocate(static_cast<std::uint32_t>(size))) return rc;

    Family::release(*slot);
    *slot = nullptr;
    typename Family::Context* made = nullptr;
    if (ZiStatus rc = Family::construct(&made, method, block.get(), &size, mem)) {
        if (made != nullptr) Family::abandon(made);
        return rc;
    }
    made->flags |= Family::kOwned;
    block.release();  // the record frees its block from now on
    *slot = made;
    return ZI_ST_OK;
}
