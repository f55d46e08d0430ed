#pragma once

struct Z_CIPHER_METHOD;

// The RC4 stream cipher record "rc4 C small".
const Z_CIPHER_METHOD* zi_method_rc4_c_small();
