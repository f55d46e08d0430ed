// Key numbers from the items the RSA nodes are given.

#include "kernel/pk/rsa_numbers.h"

ZiStatus zi_rsa_number_set(Z_MPB_INT* number, const Z_DATA* value, Z_MPB_CTX* ctx) {
    if (value == nullptr || value->data == nullptr || value->length == 0) return zi_mpb_set_word(number, 0, ctx);
    ZiStatus rc = zi_mpb_from_bytes(number, value->data, value->length, ctx);
    number->sign = 0;
    return rc;
}
