// A word to key-item bytes through a library-B number.

#include "kernel/mpb/mpb_bytes.h"

#include "base/mem.h"
#include "kernel/mpb/mpb_scoped.h"

// Turns a nonzero value into a freshly allocated byte string by loading it into a temporary number
// and converting twice: once without a buffer to learn the length, once to fill the block. For
// 65537, 17 bits give 3 bytes: 01 00 01. The outputs are cleared first, so they stay empty on
// later failure.
std::int32_t zi_mpb_word_to_bytes(Z_MEM* mem, std::uint32_t value, std::uint8_t** bytes, std::uint32_t* length) {
    if (bytes == nullptr || length == nullptr) return zi_err_map_status(ZI_MPB_ST_NULL);
    *bytes = nullptr;
    *length = 0;
    if (value == 0) return 0;
    if (mem == nullptr) return zi_err_map_status(ZI_MPB_ST_NO_MEMORY_OBJECT);
    Z_MPB_CTX ctx;
    zi_mpb_ctx_init(&ctx, mem);
    ZiStatus rc = ZI_ST_OK;
    {
        ZiMpbScoped number(mem);
        std::uint32_t needed = 0;
        rc = zi_mpb_set_word(number, value, &ctx);
        if (!rc) rc = zi_mpb_to_bytes(&needed, nullptr, 0, number, &ctx);
        void* block = nullptr;
        if (!rc) rc = zi_mem_call_alloc(&block, needed, mem, ZI_MEM_ZERO);
        if (!rc) rc = zi_mpb_to_bytes(&needed, static_cast<std::uint8_t*>(block), needed, number, &ctx);
        if (!rc) {
            *bytes = static_cast<std::uint8_t*>(block);
            *length = needed;
        } else if (block != nullptr) {
            // Reached when the second conversion fails; the caller never sees the block.
            zi_mem_free(mem, block);
        }
    }
    zi_mpb_ctx_free(&ctx, ZI_MPB_WIPE);
    return zi_err_map_status(rc);
}
