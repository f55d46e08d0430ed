#pragma once

struct Z_DIGEST_METHOD;

// Keyed MACs as digest records: "hmac" wraps any digest (set with query 11), "cbc-mac" a
// CBC cipher record (query 13; the last CBC block under an all-zero IV). The key is set
// with query 12 (zi_digest_ctx_set_key).
const Z_DIGEST_METHOD* zi_method_hmac();
const Z_DIGEST_METHOD* zi_method_cbc_mac();

// Control ids of the MAC records.
enum : int {
    ZI_MAC_COPY_ALGORITHM = 8,   // give another MAC context the same inner algorithm
    ZI_MAC_GET_DIGEST = 10,
    ZI_MAC_SET_DIGEST = 11,
    ZI_MAC_SET_KEY = 12,
    ZI_MAC_SET_CIPHER = 13,
    ZI_MAC_GET_CIPHER = 14,
    ZI_MAC_KEY_LENGTH = 15,
};
