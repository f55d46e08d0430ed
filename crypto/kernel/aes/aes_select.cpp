#include "kernel/aes/aes.h"

namespace {

// The first candidate usable on this processor (ZI_CIPHER_INFO_USABLE), else the last, unasked. The VIA
// PadLock records that would stand second are not built on this platform, so they are never
// usable here.
const Z_CIPHER_METHOD* firstUsable(const Z_CIPHER_METHOD* preferred, const Z_CIPHER_METHOD* fallback) {
    return zi_cipher_method_query_len(preferred, nullptr, ZI_CIPHER_INFO_USABLE) != 0 ? preferred : fallback;
}

}  // namespace

const Z_CIPHER_METHOD* zi_aes_cbc_method_select() {
    return firstUsable(zi_method_aes_cbc_x86_intel(), zi_method_aes_cbc_core2_64());
}

const Z_CIPHER_METHOD* zi_gcm_ctr_method_select() {
    return firstUsable(zi_method_aes_ctr_x86_intel(), zi_method_aes_ctr_core2_64());
}

const Z_CIPHER_METHOD* zi_aes_ecb_method_select() {
    return firstUsable(zi_method_aes_ecb_x86_intel(), zi_method_aes_ecb_core2_64());
}

// XTS runs its tweak on the same ECB record as every other user of AES-ECB.
const Z_CIPHER_METHOD* zi_xts_ecb_method_select() { return zi_aes_ecb_method_select(); }
