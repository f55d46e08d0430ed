#pragma once

// A counted string whose content stays masked in memory: zero-extended to a multiple of 16
// bytes and enciphered with AES-128-CBC under a random key of its own, which is kept in four
// scattered 4-byte blocks (each with its third byte inverted) and assembled only inside a
// random scratch block while the content is masked or unmasked. Deciphered only while read;
// every block is zeroed before it is released.

#include "ZEL/Crypto/CryptoObjects.h"
#include "plugin/ZtpString.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace ZEL::Crypto {
class SecureRandom;
}

template <typename T>
class ZtpSecureBuffer;

template <>
class ZtpSecureBuffer<unsigned char> : public ZEL::Tavolix::ZtpString<unsigned char> {
public:
    using Base = ZEL::Tavolix::ZtpString<unsigned char>;

    ZtpSecureBuffer();
    ZtpSecureBuffer(const ZtpSecureBuffer& other);
    ZtpSecureBuffer& operator=(const ZtpSecureBuffer& other);
    ~ZtpSecureBuffer();

    // A masked buffer holding the bytes zero-extended to the next multiple of 16 (16 for 1 to
    // 16 bytes, 32 for 17 to 32, ...); an empty source gives an empty buffer.
    static ZtpSecureBuffer fromBytes(const Base& source);

    // The content in the clear, with its stored (padded) length; the buffer is masked again
    // before this returns.
    Base readSecret();

    bool isMasked() const { return m_masked != 0; }
    std::uint32_t unpaddedLength() const { return m_unpaddedLength; }

    void mask();
    void unmask();

private:
    static constexpr std::size_t kScratchBytes = 40;
    static constexpr std::size_t kKeyBlocks = 4;
    static constexpr std::size_t kKeyBlockBytes = 4;

    void allocateBlocks();
    void releaseBlocks();
    void fillRandom(unsigned char* block, std::size_t size);
    bool transform(bool encrypt);

    unsigned char* m_scratch = nullptr;
    unsigned char* m_keyBlocks[kKeyBlocks] = {};
    ZEL::Crypto::Bytes m_iv;
    std::uint32_t m_unpaddedLength = 0;
    unsigned char m_masked = 0;
    std::shared_ptr<ZEL::Crypto::SecureRandom> m_random;
};
