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

void OMAC::wipeState() {
    m_cipher = nullptr;
    m_blockBytes = 0;
    m_free = 0;
    m_rb = 0;
    m_finished = false;
    ZEL::secureWipe(m_subkey, sizeof m_subkey);
    ZEL::secureWipe(m_state, sizeof m_state);
}

// The subkey times x in GF(2^n): one bit left, Rb folded in when the top bit falls out.
void OMAC::doubleSubkey() {
    const bool carry = (m_subkey[0] & 0x80) != 0;
    for (int i = 0; i < m_blockBytes - 1; ++i) {
        m_subkey[i] = static_cast<unsigned char>((m_subkey[i] << 1) | (m_subkey[i + 1] >> 7));
    }
    m_subkey[m_blockBytes - 1] = static_cast<unsigned char>(m_subkey[m_blockBytes - 1] << 1);
    if (carry) m_subkey[m_blockBytes - 1] ^= m_rb;
}

void OMAC::init(BlockCipher* cipher) {
    if (cipher == nullptr) throw "Invalid block cipher";
    const int blockBytes = cipher->blockBytes();
    if (blockBytes != kWideBlock && blockBytes != kNarrowBlock) throw "Block size not supported";
    wipeState();
    m_blockBytes = blockBytes;
    m_rb = blockBytes == kWideBlock ? kRbWide : kRbNarrow;
    // L = E(0^n), and K1 = L doubled.
    cipher->encryptBlock(m_subkey, m_subkey);
    doubleSubkey();
    m_free = m_blockBytes;
    m_cipher = cipher;
}

void OMAC::update(const unsigned char* data, unsigned int length) {
    if (m_cipher == nullptr) throw "OMAC computation not initialized";
    // A full block is enciphered only once more input follows it: the last block waits
    // for final, which folds the subkey in first.
    while (length > static_cast<unsigned int>(m_free)) {
        for (int i = 0; i < m_free; ++i) m_state[m_blockBytes - m_free + i] ^= data[i];
        data += m_free;
        length -= static_cast<unsigned int>(m_free);
        m_cipher->encryptBlock(m_state, m_state);
        m_free = m_blockBytes;
    }
    for (unsigned int i = 0; i < length; ++i) m_state[m_blockBytes - m_free + static_cast<int>(i)] ^= data[i];
    m_free -= static_cast<int>(length);
}

void OMAC::final(unsigned char* tag) {
    if (m_cipher != nullptr) {
        if (m_free != 0) {
            doubleSubkey();  // K2 for a partial (or empty) last block
            m_state[m_blockBytes - m_free] ^= kPaddingBit;
        }
        for (int i = 0; i < m_blockBytes; ++i) m_state[i] ^= m_subkey[i];
        m_cipher->encryptBlock(m_state, m_state);
        ZEL::secureWipe(m_subkey, sizeof m_subkey);
        m_finished = true;
        m_cipher = nullptr;
    } else if (!m_finished) {
        throw "OMAC computation not initialized";
    }
    for (int i = 0; i < m_blockBytes; ++i) tag[i] = m_state[i];
}
