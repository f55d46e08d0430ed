#pragma once

// The cipher filters: "z_cr cipher write" encrypts what is written to it and passes the
// ciphertext to the next stream; "z_cr cipher read" decrypts what it reads from the next
// stream. Command 200's data is a ZI_BIO_CIPHER_DESCRIPTION.

#include "streams/z_bio.h"
#include "z_data.h"

#include <cstdint>

struct Z_SKEY;

struct ZI_BIO_CIPHER_DESCRIPTION {
    std::int32_t algorithm;
    Z_SKEY* key;
    const Z_DATA* iv;      // or null: a fresh IV, or the one in the parameters
    const Z_DATA* params;  // encoded algorithm parameters, or null
};

// Commands of the cipher filters.
enum : std::int32_t {
    ZI_BIO_CTRL_CIPHER_PARAMS = 157,   // argument Z_DATA out: the encoded algorithm parameters
    ZI_BIO_CTRL_FINISH = 151,
    ZI_BIO_CTRL_SETTING_41002 = 153,
    ZI_BIO_CTRL_SETTING_30002 = 158,
    ZI_BIO_CTRL_SETTING_41001 = 159,
    ZI_BIO_CTRL_SETTING_41007 = 160,
};

const Z_BIO_METHOD* zi_bio_cipher_write_method();
const Z_BIO_METHOD* zi_bio_cipher_read_method();
