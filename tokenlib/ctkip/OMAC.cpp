#include "ctkip/OMAC.h"

#include "ZEL/SecretMemory.h"

namespace {

constexpr int kWideBlock = 16;
constexpr int kNarrowBlock = 8;
constexpr unsigned char kRbWide = 0x87;
constexpr unsigned char kRbNarrow = 0x1B;
constexpr unsigned char kPaddingBit = 0x80;

}  // namespace

OMAC::OMAC() { wipeState(); }

OMAC::~OMAC() { wipeState(); }

// Not plain stores, which a destructor's compiler may drop; all zero bytes is the state
// of a new object (no cipher, not finished).
void OMAC::wipeState() { ZEL::secureWipe(&m_s, sizeof m_s); }

// The subkey times x in GF(2^n): one bit left, Rb folded in when the top bit falls out.
void OMAC::doubleSubkey() {
    const bool carry = (m_s.subkey[0] & 0x80) != 0;
    for (int i = 0; i < m_s.blockBytes - 1; ++i) {
        m_s.subkey[i] = static_cast<unsigned char>((m_s.subkey[i] << 1) | (m_s.subkey[i + 1] >> 7));
    }
    m_s.subkey[m_s.blockBytes - 1] = static_cast<unsigned char>(m_s.subkey[m_s.blockBytes - 1] << 1);
    if (carry) m_s.subkey[m_s.blockBytes - 1] ^= m_s.rb;
}

void OMAC::init(BlockCipher* cipher) {
    if (cipher == nullptr) throw "Invalid block cipher";
    const int blockBytes = cipher->blockBytes();
    if (blockBytes != kWideBlock && blockBytes != kNarrowBlock) throw "Block size not supported";
    wipeState();
    m_s.blockBytes = blockBytes;
    m_s.rb = blockBytes == kWideBlock ? kRbWide : kRbNarrow;
    // L = E(0^n), and K1 = L doubled.
    cipher->encryptBlock(m_s.subkey, m_s.subkey);
    doubleSubkey();
    m_s.free = m_s.blockBytes;
    m_s.cipher = cipher;
}

void OMAC::update(const unsigned char* data, unsigned int length) {
    if (m_s.cipher == nullptr) throw "OMAC computation not initialized";
    // A full block is enciphered only once more input follows it: the last block waits
    // for final, which folds the subkey in first.
    while (length > static_cast<unsigned int>(m_s.free)) {
        for (int i = 0; i < m_s.free; ++i) m_s.x[m_s.blockBytes - m_s.free + i] ^= data[i];
        data += m_s.free;
        length -= static_cast<unsigned int>(m_s.free);
        m_s.cipher->encryptBlock(m_s.x, m_s.x);
        m_s.free = m_s.blockBytes;
    }
    for (unsigned int i = 0; i < length; ++i) m_s.x[m_s.blockBytes - m_s.free + static_cast<int>(i)] ^= data[i];
    m_s.free -= static_cast<int>(length);
}

void OMAC::final(unsigned char* tag) {
    if (m_s.cipher != nullptr) {
        if (m_s.free != 0) {
            doubleSubkey();  // K2 for a partial (or empty) last block
            m_s.x[m_s.blockBytes - m_s.free] ^= kPaddingBit;
        }
        for (int i = 0; i < m_s.blockBytes; ++i) m_s.x[i] ^= m_s.subkey[i];
        m_s.cipher->encryptBlock(m_s.x, m_s.x);
        ZEL::secureWipe(m_s.subkey, sizeof m_s.subkey);
        m_s.finished = true;
        m_s.cipher = nullptr;
    } else if (!m_s.finished) {
        throw "OMAC computation not initialized";
    }
    for (int i = 0; i < m_s.blockBytes; ++i) tag[i] = m_s.x[i];
}
