#pragma once

// The provider's way to the kernel's method records. The items hold accessor functions, not
// records: the portable AES and the Camellia records are reached through a provider accessor that asks the
// kernel's; the processor-dependent choices, digests, HMAC, RC4 and the null algorithms are
// reached through the kernel's own accessors, as are DES, triple DES, RC2, RC5, CCM, and the GCM
// and XTS choices.

#include "provider/item_data.h"

// "aes-ecb C tiny", "aes-cbc C tiny", "aes-cfb128 C tiny", "aes-ofb128 C tiny", "aes-ctr C tiny":
// the plain AES modes use the portable records on every processor.
const Z_CIPHER_METHOD* zi_prov_aes_ecb_method();
const Z_CIPHER_METHOD* zi_prov_aes_cbc_method();
const Z_CIPHER_METHOD* zi_prov_aes_cfb128_method();
const Z_CIPHER_METHOD* zi_prov_aes_ofb128_method();
const Z_CIPHER_METHOD* zi_prov_aes_ctr_method();

// "cam-ecb C tiny", "cam-cbc C tiny", "cam-cfb128 C tiny", "cam-ofb128 C tiny": Camellia, like the
// plain AES modes, through an accessor of the provider's that asks the kernel's.
const Z_CIPHER_METHOD* zi_prov_cam_ecb_method();
const Z_CIPHER_METHOD* zi_prov_cam_cbc_method();
const Z_CIPHER_METHOD* zi_prov_cam_cfb128_method();
const Z_CIPHER_METHOD* zi_prov_cam_ofb128_method();

// The alternatives of CIPHER_NULL for setting 30013: the null cipher itself, count 1.
extern const ZI_PROV_METHOD_LIST zi_prov_cipher_null_alternatives;
