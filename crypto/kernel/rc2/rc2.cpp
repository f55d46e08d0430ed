// RC2 (RFC 2268): the key expansion with effective key bits, the mixing and mashing rounds,
// and the records of the four modes.

#include "kernel/rc2/rc2.h"

#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/modes/mode_records.h"

#include <cstring>

namespace {

// PITABLE of RFC 2268: a permutation of 0..255 from the digits of pi.
constexpr std::uint8_t kPiTable[256] = {
    0xd9, 0x78, 0xf9, 0xc4, 0x19, 0xdd, 0xb5, 0xed, 0x28, 0xe9, 0xfd, 0x79, 0x4a, 0xa0, 0xd8, 0x9d,
    0xc6, 0x7e, 0x37, 0x83, 0x2b, 0x76, 0x53, 0x8e, 0x62, 0x4c, 0x64, 0x88, 0x44, 0x8b, 0xfb, 0xa2,
    0x17, 0x9a, 0x59, 0xf5, 0x87, 0xb3, 0x4f, 0x13, 0x61, 0x45, 0x6d, 0x8d, 0x09, 0x81, 0x7d, 0x32,
    0xbd, 0x8f, 0x40, 0xeb, 0x86, 0xb7, 0x7b, 0x0b, 0xf0, 0x95, 0x21, 0x22, 0x5c, 0x6b, 0x4e, 0x82,
    0x54, 0xd6, 0x65, 0x93, 0xce, 0x60, 0xb2, 0x1c, 0x73, 0x56, 0xc0, 0x14, 0xa7, 0x8c, 0xf1, 0xdc,
    0x12, 0x75, 0xca, 0x1f, 0x3b, 0xbe, 0xe4, 0xd1, 0x42, 0x3d, 0xd4, 0x30, 0xa3, 0x3c, 0xb6, 0x26,
    0x6f, 0xbf, 0x0e, 0xda, 0x46, 0x69, 0x07, 0x57, 0x27, 0xf2, 0x1d, 0x9b, 0xbc, 0x94, 0x43, 0x03,
    0xf8, 0x11, 0xc7, 0xf6, 0x90, 0xef, 0x3e, 0xe7, 0x06, 0xc3, 0xd5, 0x2f, 0xc8, 0x66, 0x1e, 0xd7,
    0x08, 0xe8, 0xea, 0xde, 0x80, 0x52, 0xee, 0xf7, 0x84, 0xaa, 0x72, 0xac, 0x35, 0x4d, 0x6a, 0x2a,
    0x96, 0x1a, 0xd2, 0x71, 0x5a, 0x15, 0x49, 0x74, 0x4b, 0x9f, 0xd0, 0x5e, 0x04, 0x18, 0xa4, 0xec,
    0xc2, 0xe0, 0x41, 0x6e, 0x0f, 0x51, 0xcb, 0xcc, 0x24, 0x91, 0xaf, 0x50, 0xa1, 0xf4, 0x70, 0x39,
    0x99, 0x7c, 0x3a, 0x85, 0x23, 0xb8, 0xb4, 0x7a, 0xfc, 0x02, 0x36, 0x5b, 0x25, 0x55, 0x97, 0x31,
    0x2d, 0x5d, 0xfa, 0x98, 0xe3, 0x8a, 0x92, 0xae, 0x05, 0xdf, 0x29, 0x10, 0x67, 0x6c, 0xba, 0xc9,
    0xd3, 0x00, 0xe6, 0xcf, 0xe1, 0x9e, 0xa8, 0x2c, 0x63, 0x16, 0x01, 0x3f, 0x58, 0xe2, 0x89, 0xa9,
    0x0d, 0x38, 0x34, 0x1b, 0xab, 0x33, 0xff, 0xb0, 0xbb, 0x48, 0x0c, 0x5f, 0xb9, 0xb1, 0xcd, 0x2e,
    0xc5, 0xf3, 0xdb, 0x47, 0xe5, 0xa5, 0x9c, 0x77, 0x0a, 0xa6, 0x20, 0x68, 0xfe, 0x7f, 0xc1, 0xad,
};

// The expansion works in a 128-byte buffer and copies the key to its start, so a longer key would
// run past the end.
constexpr std::uint32_t kMaxKeyBytes = 128;
// 1024 bits are 128 bytes, the whole expansion buffer.
constexpr std::uint32_t kMaxEffectiveBits = 1024;

// The operand is promoted to int, so the bits shifted out at the top survive until the cast drops
// them, while the right shift has already brought them round: 0x8001 by 1 gives 0x10002 | 1, cut
// to 0x0003. k must lie in 1..15.
inline std::uint16_t rol16(std::uint16_t x, unsigned k) {
    return static_cast<std::uint16_t>(x << k | x >> (16 - k));
}
inline std::uint16_t ror16(std::uint16_t x, unsigned k) {
    return static_cast<std::uint16_t>(x >> k | x << (16 - k));
}

// The low byte comes first: bytes 34 12 (hex) load as 0x1234, whatever the byte order of the host.
inline void load(const std::uint8_t* block, std::uint16_t r[4]) {
    for (int i = 0; i < 4; ++i) r[i] = static_cast<std::uint16_t>(block[2 * i] | block[2 * i + 1] << 8);
}
inline void store(std::uint8_t* block, const std::uint16_t r[4]) {
    for (int i = 0; i < 4; ++i) {
        block[2 * i] = static_cast<std::uint8_t>(r[i]);
        block[2 * i + 1] = static_cast<std::uint8_t>(r[i] >> 8);
    }
}

// Rotation for each word R[0]..R[3]. Mixing rotates left and reverse mixing right by the same
// entry, so both directions must share this table.
constexpr unsigned kRotations[4] = {1, 2, 3, 5};

// One mixing round (MIX R[0] .. R[3]) with key words K[j..j+3].
inline void mixRound(std::uint16_t r[4], const std::uint16_t* k) {
    // The order matters: each word is mixed with the three others as they stand, so R[1] already
    // sees the new R[0]. (i + 3) & 3 is i - 1 taken round the four words, which for i = 0 gives
    // R[3].
    for (int i = 0; i < 4; ++i) {
        std::uint16_t a = r[(i + 3) & 3], b = r[(i + 2) & 3], c = r[(i + 1) & 3];
        // Each bit of a chooses the bit of b (1) or of c (0). The two masked terms share no set
        // bit, so adding them equals OR-ing them. The sum is cut to 16 bits before the rotation,
        // since a carry must not rotate back in.
        r[i] = rol16(static_cast<std::uint16_t>(r[i] + k[i] + (a & b) + (~a & c)), kRotations[i]);
    }
}

// Adds to each word a key word chosen by the low six bits of the word before it. The index depends
// on the data, so K must be the start of the whole 64-word table and not the running position the
// mixing rounds use.
inline void mashRound(std::uint16_t r[4], const std::uint16_t* K) {
    for (int i = 0; i < 4; ++i) r[i] = static_cast<std::uint16_t>(r[i] + K[r[(i + 3) & 3] & 63]);
}

// R-MIX R[3] .. R[0] with key words K[j-3..j] (k points at K[j-3]).
inline void reverseMixRound(std::uint16_t r[4], const std::uint16_t* k) {
    // Runs from R[3] down because the forward round changed R[3] last: at that point R[0]..R[2]
    // still hold the values that went into it. Going upwards would compute a, b and c from the
    // wrong words.
    for (int i = 3; i >= 0; --i) {
        std::uint16_t a = r[(i + 3) & 3], b = r[(i + 2) & 3], c = r[(i + 1) & 3];
        r[i] = static_cast<std::uint16_t>(ror16(r[i], kRotations[i]) - k[i] - (a & b) - (~a & c));
    }
}

inline void reverseMashRound(std::uint16_t r[4], const std::uint16_t* K) {
    // Undone from R[3] down, so that the word giving the index has the value it had when the key
    // word was added.
    for (int i = 3; i >= 0; --i) r[i] = static_cast<std::uint16_t>(r[i] - K[r[(i + 3) & 3] & 63]);
}

ZI_RC2_SCHEDULE* stateOf(Z_CIPHER_CTX* ctx) { return static_cast<ZI_RC2_SCHEDULE*>(ctx->state); }

// One set-up for all four records: the schedule serves both directions.
ZiStatus rc2KeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t,
                     std::uint32_t) {
    // A call without a key keeps the existing schedule. ctx->secondary is set only after an
    // expansion, so it tells whether there is one.
    if (key == nullptr) return ctx->secondary != nullptr ? ZI_ST_OK : ZI_ST_NOT_READY;
    // Zero must be refused here: the expansion reads l[i - 1] and l[i - keyLength], which need at
    // least one key byte before them.
    if (keyLength == 0 || keyLength > kMaxKeyBytes) return ZI_ST_BAD_LENGTH;
    std::uint32_t bits = ctx->auxLength == 0 ? kMaxEffectiveBits : ctx->auxLength;
    // More effective bits than RFC 2268 defines would index before the start of L.
    if (bits > kMaxEffectiveBits) return ZI_ST_BAD_PARAMETER;
    zi_rc2_expand_key(stateOf(ctx), key, keyLength, bits);
    ctx->secondary = ctx->state;
    return ZI_ST_OK;
}

}  // namespace

// Checks nothing itself: key length and effective bits must already be in range, as rc2KeySetup
// ensures for the records.
void zi_rc2_expand_key(ZI_RC2_SCHEDULE* schedule, const std::uint8_t* key, std::uint32_t keyLength,
                       std::uint32_t effectiveBits) {
    std::uint8_t l[128];
    std::memcpy(l, key, keyLength);
    // Stretches the key to 128 bytes, each new byte from its predecessor and the one keyLength
    // back, summed modulo 256. For the one-byte key 00, l[1] = kPiTable[0] = 0xd9 and l[2] =
    // kPiTable[0xb2] = 0x3a.
    for (std::uint32_t i = keyLength; i < 128; ++i) {
        l[i] = kPiTable[static_cast<std::uint8_t>(l[i - 1] + l[i - keyLength])];
    }
    // t8 is the effective bits rounded up to bytes, tm the mask for the odd bits of the first of
    // those bytes. 63 bits give t8 = 8 and tm = 0x7f; 64 bits give t8 = 8 and tm = 0xff.
    std::uint32_t t8 = (effectiveBits + 7) / 8;
    std::uint32_t tm = 255u >> (8 * t8 - effectiveBits);
    // Cuts the key down to its effective bits: from here everything derives from the last t8
    // bytes, the first of them masked. With 63 bits that is l[120]..l[127].
    l[128 - t8] = kPiTable[l[128 - t8] & tm];
    // Rebuilds the bytes below from the top down, since each needs its right neighbour and the
    // byte t8 further on. With 1024 bits t8 is 128 and the loop does not run.
    for (std::uint32_t i = 128 - t8; i-- > 0;) l[i] = kPiTable[l[i + 1] ^ l[i + t8]];
    for (int i = 0; i < 64; ++i) schedule->k[i] = static_cast<std::uint16_t>(l[2 * i] | l[2 * i + 1] << 8);
    schedule->zero = 0;
    // The buffer holds bytes derived from the key, and at 1024 effective bits most of the key
    // itself.
    zi_mem_wipe(l, sizeof l);
}

void zi_rc2_encrypt_block(std::uint8_t* block, const void* schedule) {
    const std::uint16_t* K = static_cast<const ZI_RC2_SCHEDULE*>(schedule)->k;
    std::uint16_t r[4];
    load(block, r);
    // j runs on across the three groups: 5 + 6 + 5 rounds of four words use each of the 64 key
    // words once. The mashing rounds leave it alone.
    int j = 0;
    for (int n = 0; n < 5; ++n, j += 4) mixRound(r, K + j);
    mashRound(r, K);
    for (int n = 0; n < 6; ++n, j += 4) mixRound(r, K + j);
    mashRound(r, K);
    for (int n = 0; n < 5; ++n, j += 4) mixRound(r, K + j);
    store(block, r);
}

void zi_rc2_decrypt_block(std::uint8_t* block, const void* schedule) {
    const std::uint16_t* K = static_cast<const ZI_RC2_SCHEDULE*>(schedule)->k;
    std::uint16_t r[4];
    load(block, r);
    // Starts at the last four key words, K[60..63], and steps back to K[0..3]. j is signed because
    // it ends at -4, after the last use.
    int j = 60;
    for (int n = 0; n < 5; ++n, j -= 4) reverseMixRound(r, K + j);
    reverseMashRound(r, K);
    for (int n = 0; n < 6; ++n, j -= 4) reverseMixRound(r, K + j);
    reverseMashRound(r, K);
    for (int n = 0; n < 5; ++n, j -= 4) reverseMixRound(r, K + j);
    store(block, r);
}

namespace {

using namespace zi_mode_records;

// 1.2.840.113549.3.2 (RC2-CBC) and the toolkit's own arcs below it: .200 ECB, .201 CFB64,
// .202 OFB64.
constexpr std::uint8_t kOidCbc[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x02};
// The last arc takes two bytes in base 128: 0x81 0x48 is 1 x 128 + 72 = 200. That makes the
// content 10 bytes long, hence 0x0A after the tag.
constexpr std::uint8_t kOidEcb[] = {0x06, 0x0A, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x02, 0x81, 0x48};
constexpr std::uint8_t kOidCfb[] = {0x06, 0x0A, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x02, 0x81, 0x49};
constexpr std::uint8_t kOidOfb[] = {0x06, 0x0A, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x02, 0x81, 0x4A};

// The state size is that of the schedule, which rc2KeySetup writes straight into the context's
// state.
constexpr Cipher kRc2 = {128, 16, 1, sizeof(ZI_RC2_SCHEDULE), 0, nullptr};
constexpr const Z_BLOCK_TABLE* kRc2Blocks = &kBlocks<8, zi_rc2_encrypt_block, zi_rc2_decrypt_block>;
// CFB and OFB run the block cipher forwards for decryption too, so their records need no
// decrypting function.
constexpr const Z_BLOCK_TABLE* kRc2EncryptBlocks = &kEncryptBlocks<8, zi_rc2_encrypt_block>;

constexpr Z_CIPHER_METHOD kEcb = ecbRecord<8>("rc2-ecb C small", oid(kOidEcb), kRc2, rc2KeySetup, kRc2Blocks);
constexpr Z_CIPHER_METHOD kCbc = cbcRecord<8>("rc2-cbc C small", oid(kOidCbc), kRc2, rc2KeySetup, kRc2Blocks);
constexpr Z_CIPHER_METHOD kCfb =
    cfbRecord<8>("rc2-cfb64 C small", oid(kOidCfb), kRc2, rc2KeySetup, kRc2EncryptBlocks);
constexpr Z_CIPHER_METHOD kOfb =
    ofbRecord<8>("rc2-ofb64 C small", oid(kOidOfb), kRc2, rc2KeySetup, kRc2EncryptBlocks);

}  // namespace

const Z_CIPHER_METHOD* zi_method_rc2_ecb_c_small() { return &kEcb; }
const Z_CIPHER_METHOD* zi_method_rc2_cbc_c_small() { return &kCbc; }
const Z_CIPHER_METHOD* zi_method_rc2_cfb64_c_small() { return &kCfb; }
const Z_CIPHER_METHOD* zi_method_rc2_ofb64_c_small() { return &kOfb; }
