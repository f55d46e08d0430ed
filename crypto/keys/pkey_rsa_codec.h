#pragma once

// The RSA encoders and decoders of the standard key-type module, as items of resource type
// 1600: methods 3 (public key: RSAPublicKey, or SubjectPublicKeyInfo with the 0x80000 bit),
// 4 (RSAPrivateKey, or the public form for a key without private numbers), 5 (public key from
// an RSAPrivateKey, an rsaEncryption SubjectPublicKeyInfo or an RSAPublicKey) and 6 (private
// key from an RSAPrivateKey).

#include "dispatch/res_item.h"

const Z_RES_ITEM* zi_pkey_rsa_codec_item(int index);  // null past the last
int zi_pkey_rsa_codec_item_count();
