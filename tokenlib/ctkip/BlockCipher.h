#pragma once

// A keyed block cipher as the CT-KIP pseudo-random function and OMAC see it: sizes, one key
// set-up and single-block operations. Failures are thrown as C-string exceptions.

class BlockCipher {
public:
    virtual ~BlockCipher() = default;
    virtual int blockBits() const = 0;
    virtual int blockBytes() const = 0;
    virtual int keyBits() const = 0;
    virtual int keyBytes() const = 0;
    virtual void setKey(const unsigned char* key, int length, int directions) = 0;
    virtual void encryptBlock(const unsigned char* in, unsigned char* out) = 0;
    virtual void decryptBlock(const unsigned char* in, unsigned char* out) = 0;
};
