/*
 * Forwards each plain AES and Camellia lookup to the kernel's portable record of that mode,
 * without looking at the processor, and defines the one-entry list of implementations that the
 * null cipher can be switched to.
 */
#include "provider/method_accessors.h"

#include "kernel/aes/aes.h"
#include "kernel/camellia/camellia.h"
#include "kernel/null/null_algorithms.h"

const Z_CIPHER_METHOD* zi_prov_aes_ecb_method() { return zi_method_aes_ecb_c_tiny(); }
const Z_CIPHER_METHOD* zi_prov_aes_cbc_method() { return zi_method_aes_cbc_c_tiny(); }
const Z_CIPHER_METHOD* zi_prov_aes_cfb128_method() { return zi_method_aes_cfb128_c_tiny(); }
const Z_CIPHER_METHOD* zi_prov_aes_ofb128_method() { return zi_method_aes_ofb128_c_tiny(); }
const Z_CIPHER_METHOD* zi_prov_aes_ctr_method() { return zi_method_aes_ctr_c_tiny(); }

const Z_CIPHER_METHOD* zi_prov_cam_ecb_method() { return zi_method_cam_ecb_c_tiny(); }
const Z_CIPHER_METHOD* zi_prov_cam_cbc_method() { return zi_method_cam_cbc_c_tiny(); }
const Z_CIPHER_METHOD* zi_prov_cam_cfb128_method() { return zi_method_cam_cfb128_c_tiny(); }
const Z_CIPHER_METHOD* zi_prov_cam_ofb128_method() { return zi_method_cam_ofb128_c_tiny(); }

namespace {
constexpr ZI_CIPHER_METHOD_FN kCipherNullAlternatives[] = {zi_method_cipher_null, nullptr};
}  // namespace

// The count leaves out the closing null entry, so number 0 is the only one in range for this list.
const ZI_PROV_METHOD_LIST zi_prov_cipher_null_alternatives = {1, kCipherNullAlternatives};
