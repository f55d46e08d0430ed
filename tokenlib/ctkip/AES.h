#pragma once

// AES (FIPS 197) with 128-, 192- and 256-bit keys, one block at a time, on the kernel's table
// key schedules and block functions, so the code base has one AES. Meant to live on the stack
// of one computation: both schedules are held in the object, nothing is allocated, and they
// are wiped when the object goes or is keyed again.

#include "ctkip/BlockCipher.h"
#include "z_direct.h"

class AES : public BlockCipher {
public:
    // Directions of setKey: any non-zero value builds the encryption schedule, this bit
    // also the decryption schedule.
    static constexpr int kDecryptDirection = 2;

    AES() = default;
    // Round count 0 and both schedules wiped.
    ~AES() override;
    AES(const AES&) = delete;
    AES& operator=(const AES&) = delete;

    int blockBits() const override { return 128; }
    int blockBytes() const override { return 16; }
    int keyBits() const override { return (m_key.rounds - 6) * 32; }
    int keyBytes() const override { return m_key.rounds * 4 - 24; }

    // `length` 16, 24 or 32 counts bytes, any other value bits (128, 192, 256). Directions 0
    // changes nothing. An unsupported length leaves the object without a key (round count 0).
    void setKey(const unsigned char* key, int length, int directions) override;

    // `in` and `out` may be the same block. Without a key (or, for decryptBlock, without the
    // decryption schedule) these throw "AES key not set" ("AES decryption key not set").
    void encryptBlock(const unsigned char* in, unsigned char* out) override;
    void decryptBlock(const unsigned char* in, unsigned char* out) override;

private:
    void forgetKey();

    // One block, so that forgetting the key wipes all of it, padding included.
    struct KeyState {
        Z_DIRECT_AES_SCHEDULE encrypt;
        Z_DIRECT_AES_SCHEDULE decrypt;
        int rounds = 0;  // 10, 12 or 14; 0 while unkeyed
        bool hasDecrypt = false;
    };
    KeyState m_key;
};
