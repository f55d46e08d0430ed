// Key numbers from the items the RSA nodes are given.

#include "kernel/pk/rsa_numbers.h"

#include "kernel/mpb/mpb_scoped.h"

// Converts between the big-endian bytes of key items and the numbers the nodes compute with, and
// compares the two forms by first converting the bytes.
ZiStatus zi_rsa_number_set(Z_MPB_INT* number, const Z_DATA* value, Z_MPB_CTX* ctx) {
    if (value == nullptr || value->data == nullptr || value->length == 0) return zi_mpb_set_word(number, 0, ctx);
    ZiStatus rc = zi_mpb_from_bytes(number, value->data, value->length, ctx);
    number->sign = 0;
    return rc;
}

ZiStatus zi_rsa_number_equals(const Z_MPB_INT* number, const Z_DATA* value, Z_MPB_CTX* ctx, bool* same) {
    *same = false;
    ZiMpbScoped given(ctx->mem);
    if (ZiStatus rc = zi_rsa_number_set(given, value, ctx)) return rc;
    const Z_MPB_INT* a = given.get();
    if (a->used != number->used || a->sign != number->sign) return ZI_ST_OK;
    ZiWord difference = 0;
    // Differing bits accumulate over all words, so the loop's length does not depend on where a
    // mismatch lies.
    for (int i = 0; i < a->used; ++i) difference |= a->words[i] ^ number->words[i];
    *same = difference == 0;
    return ZI_ST_OK;
}

ZiStatus zi_rsa_number_to_block(std::uint8_t* out, std::uint32_t k, const Z_MPB_INT* number, Z_MPB_CTX* ctx) {
    std::uint32_t length = 0;
    // This call without a buffer only asks for the length.
    if (ZiStatus rc = zi_mpb_to_bytes(&length, nullptr, 0, number, ctx)) return rc;
    if (length > k) return ZI_PK_ST_WRONG_OPERATION;
    // A 127-byte number in a block of k = 128 gets one leading zero byte.
    const std::uint32_t pad = k - length;
    for (std::uint32_t i = 0; i < pad; ++i) out[i] = 0;
    return zi_mpb_to_bytes(&length, out + pad, length, number, ctx);
}
