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

    // One block, so that a wipe covers all of it, padding included.
    struct State {
        BlockCipher* cipher;        // null before init and after final
        int blockBytes;             // 8 or 16
        int free;                   // bytes still free in the current block
        unsigned char rb;           // 0x87 for 16-byte blocks, 0x1B for 8-byte ones
        bool finished;
        unsigned char subkey[kMaxBlock];  // K1, then K2 for a partial last block
        unsigned char x[kMaxBlock];       // the chaining value, the tag once finished
    };
    State m_s;
};
