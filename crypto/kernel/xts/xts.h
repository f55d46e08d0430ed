#pragma once

// XTS-AES (SP 800-38E, IEEE 1619) for data units such as disk sectors: "xts aes small ecb" over
// an inner AES-ECB record, and "xts aes x86 intel len", which runs whole data units on the AES
// instructions. Each update is one data unit of at least 16 bytes (a last partial block is
// handled by ciphertext stealing); the tweak, the data unit number as a little-endian 128-bit
// value, advances by one after each update. The key is two AES keys of equal length.

#include "kernel/cipher.h"

#include <cstdint>

// The block table of the XTS records: the inner ECB record.
struct ZI_XTS_BLOCK_TABLE {
    const Z_CIPHER_METHOD* (*ecb)();
};

const Z_CIPHER_METHOD* zi_method_xts_aes_small_ecb();
const Z_CIPHER_METHOD* zi_method_xts_aes_x86_intel_len();

// "xts aes x86 intel len" when the processor has the AES instructions, else "xts aes small ecb".
const Z_CIPHER_METHOD* zi_xts_method_select();
