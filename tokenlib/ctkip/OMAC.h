#pragma once

// OMAC1 (for 128-bit blocks the same as CMAC) over any keyed BlockCipher with 8- or 16-byte
// blocks: init, any number of update calls, final. A finished computation answers final
// again with the same tag and refuses update until the next init. The caller keeps the
// cipher alive from init to final. Failures are thrown as C-string exceptions: "Invalid
// block cipher", "Block size not supported", "OMAC computation not initialized". Nothing is
// allocated; the state is zeroed when made and wiped when it goes.

#include "ctkip/BlockCipher.h"

class OMAC {
public:
    OMAC();
    virtual ~OMAC();
    OMAC(const OMAC&) = delete;
    OMAC& operator=(const OMAC&) = delete;

    void init(BlockCipher* cipher);
    void update(const unsigned char* data, unsigned int length);
    // Writes the tag, blockBytes() of the cipher long.
    void final(unsigned char* tag);

private:
    static constexpr int kMaxBlock = 16;

    void doubleSubkey();
    void wipeState();

    BlockCipher* m_cipher;      // null before init and after final
    int m_blockBytes;           // 8 or 16
    int m_free;                 // bytes still free in the current block
    unsigned char m_rb;         // 0x87 for 16-byte blocks, 0x1B for 8-byte ones
    bool m_finished;
    unsigned char m_subkey[kMaxBlock];
    unsigned char m_state[kMaxBlock];
};
