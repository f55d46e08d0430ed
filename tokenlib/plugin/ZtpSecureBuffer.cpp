/*
 * Keeps a byte string enciphered in memory and opens it for the moment of a read. fromBytes pads
 * the plain bytes, stores them and calls mask; readSecret unmasks, copies and masks again. Both
 * directions run through transform, which rebuilds the key from the key blocks and rewrites the
 * content in place, while m_masked records which form the content is in. Each object owns its
 * blocks, so a copy must take the content, the flag and the key blocks together.
 */
#include "plugin/ZtpSecureBuffer.h"

#include "plugin/ZtpAllocator.h"

#include "ZEL/Crypto/CryptoFunctions.h"

#include <cstring>

using ZEL::Tavolix::ztpBufferAlloc;
using ZEL::Tavolix::ztpBufferFree;

namespace {

// The fixed initialisation vector of every masked buffer.
const unsigned char kMaskIv[16] = {0x6b, 0x1e, 0x94, 0xd0, 0x3f, 0xa2, 0x7c, 0x58,
                                   0xe9, 0xd0, 0x6a, 0x1f, 0x4c, 0x83, 0xb7, 0x25};
constexpr std::size_t kMaskKeyBytes = 16;
// The 16 key bytes end at 15 + 16 = 31, inside the 40 bytes of the scratch block.
constexpr std::size_t kKeyOffsetInScratch = 15;  // the key is assembled in scratch bytes 15..30
constexpr std::size_t kInvertedByte = 2;         // each key block keeps its third byte inverted
constexpr std::size_t kBlockBytes = 16;

}  // namespace

ZtpSecureBuffer<unsigned char>::ZtpSecureBuffer()
    : m_iv(kMaskIv, kMaskIv + sizeof kMaskIv), m_random(ZEL::Crypto::getSharedSecureRandom()) {
    allocateBlocks();
    // Puts the new blocks into the stored form; transform inverts the same byte back when it
    // assembles the key.
    for (unsigned char* block : m_keyBlocks) {
        if (block != nullptr) block[kInvertedByte] = static_cast<unsigned char>(~block[kInvertedByte]);
    }
}

// Delegating first gives the object its own blocks, vector and random source, which the assignment
// then releases or keeps.
ZtpSecureBuffer<unsigned char>::ZtpSecureBuffer(const ZtpSecureBuffer& other) : ZtpSecureBuffer() { *this = other; }

ZtpSecureBuffer<unsigned char>& ZtpSecureBuffer<unsigned char>::operator=(const ZtpSecureBuffer& other) {
    if (this == &other) return *this;
    // Both releases must come first: allocateBlocks overwrites the block pointers and assign does
    // not free a buffer already held.
    releaseBlocks();
    release();
    assign(other.data(), other.length());  // still masked
    m_unpaddedLength = other.m_unpaddedLength;
    m_masked = other.m_masked;
    allocateBlocks();
    for (std::size_t i = 0; i < kKeyBlocks; ++i) {
        if (m_keyBlocks[i] != nullptr && other.m_keyBlocks[i] != nullptr) {
            // The raw copy carries the inverted third byte along, so it is not inverted again here
            // as in the constructor.
            std::memcpy(m_keyBlocks[i], other.m_keyBlocks[i], kKeyBlockBytes);
        }
    }
    return *this;
}

ZtpSecureBuffer<unsigned char>::~ZtpSecureBuffer() {
    releaseBlocks();
    release();
}

ZtpSecureBuffer<unsigned char> ZtpSecureBuffer<unsigned char>::fromBytes(const Base& source) {
    ZtpSecureBuffer buffer;
    std::uint32_t length = source.length();
    if (source.data() == nullptr || length == 0) return buffer;
    // Rounds up to whole cipher blocks: for 17 bytes, (17 + 15) / 16 = 2 blocks, so 32 bytes.
    std::size_t padded = (static_cast<std::size_t>(length) + kBlockBytes - 1) / kBlockBytes * kBlockBytes;
    ZEL::Crypto::Bytes temporary(padded, 0);
    std::memcpy(temporary.data(), source.data(), length);
    buffer.assign(temporary.data(), static_cast<unsigned>(padded));
    buffer.m_unpaddedLength = length;
    buffer.mask();
    return buffer;
}

// The returned copy is in the clear and belongs to the caller; its destructor wipes it.
ZtpSecureBuffer<unsigned char>::Base ZtpSecureBuffer<unsigned char>::readSecret() {
    unmask();
    Base plain(data(), length());
    mask();
    return plain;
}

// The flag changes only after a successful transform, so a second call does not encipher twice,
// and an empty buffer stays unmasked.
void ZtpSecureBuffer<unsigned char>::mask() {
    if (m_masked == 0 && transform(true)) m_masked = 1;
}

void ZtpSecureBuffer<unsigned char>::unmask() {
    if (m_masked != 0 && transform(false)) m_masked = 0;
}

// Assembles the key in the scratch block, runs the cipher over the content in place, and
// fills the scratch block with fresh random bytes. On a cipher failure the content stays.
bool ZtpSecureBuffer<unsigned char>::transform(bool encrypt) {
    if (m_scratch == nullptr || data() == nullptr || length() == 0) return false;
    for (unsigned char* block : m_keyBlocks) {
        if (block == nullptr) return false;
    }
    for (std::size_t i = 0; i < kKeyBlocks; ++i) {
        // Block i lands at 15 + 4 * i, that is at 15, 19, 23 and 27.
        unsigned char* to = m_scratch + kKeyOffsetInScratch + i * kKeyBlockBytes;
        std::memcpy(to, m_keyBlocks[i], kKeyBlockBytes);
        to[kInvertedByte] = static_cast<unsigned char>(~to[kInvertedByte]);
    }
    // The key and both sides of the cipher wipe themselves.
    const ZEL::Crypto::Bytes key(m_scratch + kKeyOffsetInScratch, m_scratch + kKeyOffsetInScratch + kMaskKeyBytes);
    const ZEL::Crypto::Bytes input(data(), data() + length());
    ZEL::Crypto::Bytes output;
    bool ok = false;
    try {
        ok = encrypt ? ZEL::Crypto::aesEncryptBuffer(m_iv, key, input, output, false)
                     : ZEL::Crypto::aesDecryptBuffer(m_iv, key, input, output, false);
    } catch (...) {
        ok = false;
    }
    // The result replaces the content in place, so a different size counts as a failure.
    if (ok && output.size() == length()) {
        std::memcpy(mutableData(), output.data(), output.size());
    } else {
        ok = false;
    }
    // The catch above keeps a throwing cipher on this path, so the assembled key is due for
    // replacement after a failure too.
    fillRandom(m_scratch, kScratchBytes);
    return ok;
}

void ZtpSecureBuffer<unsigned char>::allocateBlocks() {
    m_scratch = static_cast<unsigned char*>(ztpBufferAlloc(nullptr, kScratchBytes));
    if (m_scratch != nullptr) {
        ZEL::secureWipe(m_scratch, kScratchBytes);
        fillRandom(m_scratch, kScratchBytes);
    }
    for (unsigned char*& block : m_keyBlocks) {
        block = static_cast<unsigned char*>(ztpBufferAlloc(nullptr, kKeyBlockBytes));
        if (block == nullptr) continue;
        ZEL::secureWipe(block, kKeyBlockBytes);
        fillRandom(block, kKeyBlockBytes);
    }
}

// Setting the pointers to null makes a repeated call harmless.
void ZtpSecureBuffer<unsigned char>::releaseBlocks() {
    if (m_scratch != nullptr) ZEL::secureWipe(m_scratch, kScratchBytes);
    ztpBufferFree(nullptr, m_scratch);
    m_scratch = nullptr;
    for (unsigned char*& block : m_keyBlocks) {
        if (block != nullptr) ZEL::secureWipe(block, kKeyBlockBytes);
        ztpBufferFree(nullptr, block);
        block = nullptr;
    }
}

// Without a random source the block keeps what it holds (zeros from allocation).
void ZtpSecureBuffer<unsigned char>::fillRandom(unsigned char* block, std::size_t size) {
    if (block == nullptr || !m_random) return;
    ZEL::Crypto::Bytes bytes(size, 0);
    if (m_random->nextBytes(bytes) == 0 && bytes.size() == size) std::memcpy(block, bytes.data(), size);
}
