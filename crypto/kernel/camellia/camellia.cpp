// Camellia (RFC 3713). The F function's S-boxes and its P layer are merged at compile time
// into eight tables of 64-bit words, one per input byte, built from SBOX1 and the rotations
// that define SBOX2, SBOX3 and SBOX4.

#include "kernel/camellia/camellia.h"

#include "base/secure_mem.h"
#include "base/status.h"
#include "kernel/modes/mode_records.h"

#include <array>

namespace {

// SBOX1 of RFC 3713.
constexpr std::uint8_t kSbox1[256] = {
    0x70, 0x82, 0x2c, 0xec, 0xb3, 0x27, 0xc0, 0xe5, 0xe4, 0x85, 0x57, 0x35, 0xea, 0x0c, 0xae, 0x41,
    0x23, 0xef, 0x6b, 0x93, 0x45, 0x19, 0xa5, 0x21, 0xed, 0x0e, 0x4f, 0x4e, 0x1d, 0x65, 0x92, 0xbd,
    0x86, 0xb8, 0xaf, 0x8f, 0x7c, 0xeb, 0x1f, 0xce, 0x3e, 0x30, 0xdc, 0x5f, 0x5e, 0xc5, 0x0b, 0x1a,
    0xa6, 0xe1, 0x39, 0xca, 0xd5, 0x47, 0x5d, 0x3d, 0xd9, 0x01, 0x5a, 0xd6, 0x51, 0x56, 0x6c, 0x4d,
    0x8b, 0x0d, 0x9a, 0x66, 0xfb, 0xcc, 0xb0, 0x2d, 0x74, 0x12, 0x2b, 0x20, 0xf0, 0xb1, 0x84, 0x99,
    0xdf, 0x4c, 0xcb, 0xc2, 0x34, 0x7e, 0x76, 0x05, 0x6d, 0xb7, 0xa9, 0x31, 0xd1, 0x17, 0x04, 0xd7,
    0x14, 0x58, 0x3a, 0x61, 0xde, 0x1b, 0x11, 0x1c, 0x32, 0x0f, 0x9c, 0x16, 0x53, 0x18, 0xf2, 0x22,
    0xfe, 0x44, 0xcf, 0xb2, 0xc3, 0xb5, 0x7a, 0x91, 0x24, 0x08, 0xe8, 0xa8, 0x60, 0xfc, 0x69, 0x50,
    0xaa, 0xd0, 0xa0, 0x7d, 0xa1, 0x89, 0x62, 0x97, 0x54, 0x5b, 0x1e, 0x95, 0xe0, 0xff, 0x64, 0xd2,
    0x10, 0xc4, 0x00, 0x48, 0xa3, 0xf7, 0x75, 0xdb, 0x8a, 0x03, 0xe6, 0xda, 0x09, 0x3f, 0xdd, 0x94,
    0x87, 0x5c, 0x83, 0x02, 0xcd, 0x4a, 0x90, 0x33, 0x73, 0x67, 0xf6, 0xf3, 0x9d, 0x7f, 0xbf, 0xe2,
    0x52, 0x9b, 0xd8, 0x26, 0xc8, 0x37, 0xc6, 0x3b, 0x81, 0x96, 0x6f, 0x4b, 0x13, 0xbe, 0x63, 0x2e,
    0xe9, 0x79, 0xa7, 0x8c, 0x9f, 0x6e, 0xbc, 0x8e, 0x29, 0xf5, 0xf9, 0xb6, 0x2f, 0xfd, 0xb4, 0x59,
    0x78, 0x98, 0x06, 0x6a, 0xe7, 0x46, 0x71, 0xba, 0xd4, 0x25, 0xab, 0x42, 0x88, 0xa2, 0x8d, 0xfa,
    0x72, 0x07, 0xb9, 0x55, 0xf8, 0xee, 0xac, 0x0a, 0x36, 0x49, 0x2a, 0x68, 0x3c, 0x38, 0xf1, 0xa4,
    0x40, 0x28, 0xd3, 0x7b, 0xbb, 0xc9, 0x43, 0xc1, 0x15, 0xe3, 0xad, 0xf4, 0x77, 0xc7, 0x80, 0x9e,
};

// Rotates within eight bits. The operands are promoted to int, so the cast has to drop what leaves
// the byte: 0x82 rotated by 1 is 0x104 | 0x01, which is stored as 0x05.
constexpr std::uint8_t rotl8(std::uint8_t x, unsigned k) {
    return static_cast<std::uint8_t>(x << k | x >> (8 - k));
}

// SBOX2 = SBOX1 rotated left by 1, SBOX3 rotated left by 7, SBOX4 = SBOX1 of the input
// rotated left by 1.
constexpr std::uint8_t sbox(int box, std::uint8_t x) {
    // Boxes 2 and 3 rotate the output of SBOX1, box 4 rotates its input. That is why one 256-byte
    // table is enough to derive the other three.
    switch (box) {
    case 1: return kSbox1[x];
    case 2: return rotl8(kSbox1[x], 1);
    case 3: return rotl8(kSbox1[x], 7);
    default: return kSbox1[rotl8(x, 1)];
    }
}

// Input byte t1 .. t8 (t1 the most significant) goes through S-box 1, 2, 3, 4, 2, 3, 4, 1, and
// the P function adds it into these output bytes y1 .. y8 (bit 7 = y1).
constexpr int kBoxOfByte[8] = {1, 2, 3, 4, 2, 3, 4, 1};
constexpr std::uint8_t kOutputsOfByte[8] = {
    0b11101001,  // t1: y1 y2 y3 y5 y8
    0b01111100,  // t2: y2 y3 y4 y5 y6
    0b10110110,  // t3: y1 y3 y4 y6 y7
    0b11010011,  // t4: y1 y2 y4 y7 y8
    0b01110111,  // t5: y2 y3 y4 y6 y7 y8
    0b10111011,  // t6: y1 y3 y4 y5 y7 y8
    0b11011101,  // t7: y1 y2 y4 y5 y6 y8
    0b11101110,  // t8: y1 y2 y3 y5 y6 y7
};

using FTables = std::array<std::array<std::uint64_t, 256>, 8>;
// Precomputes, for each input byte position and value, the S-box output already copied to the
// output bytes the P function sends it to. P is linear over XOR, so the contributions of the eight
// bytes can be computed separately and XORed later in f.
constexpr FTables makeFTables() {
    FTables t{};
    for (int byte = 0; byte < 8; ++byte) {
        for (int x = 0; x < 256; ++x) {
            std::uint64_t s = sbox(kBoxOfByte[byte], static_cast<std::uint8_t>(x));
            std::uint64_t v = 0;
            for (int y = 0; y < 8; ++y) {
                // Bit 7 of the mask is y1, the top byte of the word, so y = 0 tests bit 7 and
                // shifts by 56. For t1 with x = 0, SBOX1 gives 0x70 and the mask 11101001 yields
                // 0x7070700070000070.
                if (kOutputsOfByte[byte] >> (7 - y) & 1) v |= s << (56 - 8 * y);
            }
            t[byte][x] = v;
        }
    }
    return t;
}
// Being constexpr, the 16 KB of tables (8 * 256 * 8 bytes) are constant data and need no set-up
// call before the first block.
constexpr FTables kF = makeFTables();

// The round function: the subkey is XORed in first, then eight lookups replace both the
// substitution and the P layer. Table 0 takes the most significant byte, matching t1 in
// makeFTables; reversing the order would pair bytes with the wrong S-boxes.
inline std::uint64_t f(std::uint64_t in, std::uint64_t key) {
    std::uint64_t x = in ^ key;
    return kF[0][x >> 56] ^ kF[1][x >> 48 & 0xff] ^ kF[2][x >> 40 & 0xff] ^ kF[3][x >> 32 & 0xff] ^
           kF[4][x >> 24 & 0xff] ^ kF[5][x >> 16 & 0xff] ^ kF[6][x >> 8 & 0xff] ^ kF[7][x & 0xff];
}

// Valid for k from 1 to 31 only, since k = 0 would shift a 32-bit value by 32. The callers here
// pass 1.
inline std::uint32_t rotl32(std::uint32_t x, unsigned k) { return x << k | x >> (32 - k); }

// The keyed linear-style layer between groups of six rounds. The right half is changed first and
// its new value then feeds the left half, so the two statements cannot be swapped.
inline std::uint64_t fl(std::uint64_t in, std::uint64_t ke) {
    std::uint32_t x1 = static_cast<std::uint32_t>(in >> 32), x2 = static_cast<std::uint32_t>(in);
    std::uint32_t k1 = static_cast<std::uint32_t>(ke >> 32), k2 = static_cast<std::uint32_t>(ke);
    x2 ^= rotl32(x1 & k1, 1);
    x1 ^= x2 | k2;
    return std::uint64_t{x1} << 32 | x2;
}

// Undoes fl under the same subkey by running its two steps in reverse order. y2 is still the value
// fl used for the left half, so y1 is recovered first and can then be used to recover y2.
inline std::uint64_t flInverse(std::uint64_t in, std::uint64_t ke) {
    std::uint32_t y1 = static_cast<std::uint32_t>(in >> 32), y2 = static_cast<std::uint32_t>(in);
    std::uint32_t k1 = static_cast<std::uint32_t>(ke >> 32), k2 = static_cast<std::uint32_t>(ke);
    y1 ^= y2 | k2;
    y2 ^= rotl32(y1 & k1, 1);
    return std::uint64_t{y1} << 32 | y2;
}

// The key-schedule constants: hexadecimal digits 2 to 17 of the fractional parts of the
// square roots of 2, 3, 5, 7, 11 and 13.
constexpr std::uint64_t kSigma[6] = {0xA09E667F3BCC908B, 0xB67AE8584CAA73B2, 0xC6EF372FE94F82BE,
                                     0x54FF53A5F1D36F1C, 0x10E527FADE682D1D, 0xB05688C2B3E6C1FD};

// A 128-bit value as two 64-bit halves.
struct U128 {
    std::uint64_t hi, lo;
};

// Rotates left by 0 to 127 bits. A count of 64 or more is a swap of the halves plus a shorter
// rotation: 77 becomes a swap and a rotation by 13.
U128 rotl128(U128 v, unsigned k) {
    if (k >= 64) {
        v = {v.lo, v.hi};
        k -= 64;
    }
    // A remaining count of 0 must leave here, because the line below would then shift a 64-bit
    // value by 64, which is undefined. putPair reaches this with the unrotated subkeys.
    if (k == 0) return v;
    return {v.hi << k | v.lo >> (64 - k), v.lo << k | v.hi >> (64 - k)};
}

// Builds the value byte by byte, so the result depends neither on the byte order of the machine
// nor on the alignment of p.
std::uint64_t loadBe64(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}
void storeBe64(std::uint8_t* p, std::uint64_t v) {
    for (int i = 7; i >= 0; --i, v >>= 8) p[i] = static_cast<std::uint8_t>(v);
}

// Keeps the high half in slot 0. get reverses this, so the pair must be changed together or
// subkeys come back with their halves swapped.
void put(std::uint32_t (&slot)[2], std::uint64_t v) {
    slot[0] = static_cast<std::uint32_t>(v >> 32);
    slot[1] = static_cast<std::uint32_t>(v);
}
std::uint64_t get(const std::uint32_t (&slot)[2]) { return std::uint64_t{slot[0]} << 32 | slot[1]; }

// Stores the two halves of `v` rotated left by `k` into a pair of consecutive subkeys.
void putPair(std::uint32_t (&first)[2], std::uint32_t (&second)[2], U128 v, unsigned k) {
    U128 r = rotl128(v, k);
    put(first, r.hi);
    put(second, r.lo);
}

// The six F steps of RFC 3713 section 2.2 that derive KA and KB.
void deriveKaKb(U128 kl, U128 kr, U128& ka, U128& kb) {
    // KL XOR KR runs through two Feistel rounds, is XORed with KL again, and after two more rounds
    // becomes KA. KA XOR KR then takes the last two rounds to become KB. With a 16-byte key KR is
    // zero, and KB is computed but not used by the schedule.
    std::uint64_t d1 = kl.hi ^ kr.hi, d2 = kl.lo ^ kr.lo;
    d2 ^= f(d1, kSigma[0]);
    d1 ^= f(d2, kSigma[1]);
    // KL is mixed in again between the second and third step; it must be the original KL, which is
    // why the parameters are left unmodified.
    d1 ^= kl.hi;
    d2 ^= kl.lo;
    d2 ^= f(d1, kSigma[2]);
    d1 ^= f(d2, kSigma[3]);
    ka = {d1, d2};
    d1 = ka.hi ^ kr.hi;
    d2 = ka.lo ^ kr.lo;
    d2 ^= f(d1, kSigma[4]);
    d1 ^= f(d2, kSigma[5]);
    kb = {d1, d2};
}

// Six rounds with subkeys k[first] .. k[first + 5], forwards or backwards.
inline void sixRounds(std::uint64_t& d1, std::uint64_t& d2, const ZI_CAMELLIA_SCHEDULE* s, int first, int step) {
    // Two rounds per pass with the roles of the halves exchanged, so no swap is needed between
    // rounds. Encryption passes first = 6 * g and step 1; decryption passes 6 * g + 5 and step -1,
    // which for g = 0 reads k[5] down to k[0].
    for (int i = 0; i < 6; i += 2) {
        d2 ^= f(d1, get(s->k[first + step * i]));
        d1 ^= f(d2, get(s->k[first + step * (i + 1)]));
    }
}

}  // namespace

ZiStatus zi_camellia_expand_key(ZI_CAMELLIA_SCHEDULE* s, const std::uint8_t* key, std::uint32_t keyLength) {
    // The length is checked before anything is written, so a bad length leaves an earlier schedule
    // in place.
    if (keyLength != 16 && keyLength != 24 && keyLength != 32) return ZI_ST_BAD_LENGTH;
    U128 kl{loadBe64(key), loadBe64(key + 8)};
    U128 kr{0, 0};
    // A 24-byte key supplies only the left half of KR; the right half is its bitwise complement.
    if (keyLength == 24) kr = {loadBe64(key + 16), ~loadBe64(key + 16)};
    if (keyLength == 32) kr = {loadBe64(key + 16), loadBe64(key + 24)};
    U128 ka{}, kb{};
    deriveKaKb(kl, kr, ka, kb);

    putPair(s->kw[0], s->kw[1], kl, 0);
    if (keyLength == 16) {
        // rounds is also what camelliaKeySetup tests to see whether a key has been set.
        s->rounds = 18;
        putPair(s->k[0], s->k[1], ka, 0);
        putPair(s->k[2], s->k[3], kl, 15);
        putPair(s->k[4], s->k[5], ka, 15);
        putPair(s->ke[0], s->ke[1], ka, 30);
        putPair(s->k[6], s->k[7], kl, 45);
        // k9 and k10 come from different values: the left half of KA rotated by 45 and the right
        // half of KL rotated by 60. putPair stores both halves of one value, so these two are
        // stored singly.
        put(s->k[8], rotl128(ka, 45).hi);
        put(s->k[9], rotl128(kl, 60).lo);
        putPair(s->k[10], s->k[11], ka, 60);
        putPair(s->ke[2], s->ke[3], kl, 77);
        putPair(s->k[12], s->k[13], kl, 94);
        putPair(s->k[14], s->k[15], ka, 94);
        putPair(s->k[16], s->k[17], kl, 111);
        putPair(s->kw[2], s->kw[3], ka, 111);
    } else {
        // The longer schedule draws on KL, KR, KA and KB, and fills k[18] to k[23] as well as
        // ke[4] and ke[5], which the 18-round branch leaves untouched.
        s->rounds = 24;
        putPair(s->k[0], s->k[1], kb, 0);
        putPair(s->k[2], s->k[3], kr, 15);
        putPair(s->k[4], s->k[5], ka, 15);
        putPair(s->ke[0], s->ke[1], kr, 30);
        putPair(s->k[6], s->k[7], kb, 30);
        putPair(s->k[8], s->k[9], kl, 45);
        putPair(s->k[10], s->k[11], ka, 45);
        putPair(s->ke[2], s->ke[3], kl, 60);
        putPair(s->k[12], s->k[13], kr, 60);
        putPair(s->k[14], s->k[15], kb, 60);
        putPair(s->k[16], s->k[17], kl, 77);
        putPair(s->ke[4], s->ke[5], ka, 77);
        putPair(s->k[18], s->k[19], kr, 94);
        putPair(s->k[20], s->k[21], ka, 94);
        putPair(s->k[22], s->k[23], kl, 111);
        putPair(s->kw[2], s->kw[3], kb, 111);
    }
    s->keyLength = static_cast<std::int32_t>(keyLength);
    // These locals hold the key itself and values derived from it, so they are wiped before the
    // stack space is given back.
    zi_mem_wipe(&kl, sizeof kl);
    zi_mem_wipe(&kr, sizeof kr);
    zi_mem_wipe(&ka, sizeof ka);
    zi_mem_wipe(&kb, sizeof kb);
    return ZI_ST_OK;
}

// Both halves are loaded before anything is stored, which makes working in place possible. The
// schedule must have been expanded: rounds gives the number of groups, 3 for 18 rounds and 4 for
// 24.
void zi_camellia_encrypt_block(std::uint8_t* block, const void* schedule) {
    const auto* s = static_cast<const ZI_CAMELLIA_SCHEDULE*>(schedule);
    std::uint64_t d1 = loadBe64(block) ^ get(s->kw[0]);
    std::uint64_t d2 = loadBe64(block + 8) ^ get(s->kw[1]);
    int groups = s->rounds / 6;
    for (int g = 0; g < groups; ++g) {
        // The fl layer stands between groups, not before the first. Group 1 uses ke[0] and ke[1],
        // group 2 uses ke[2] and ke[3], and group 3 exists only with 24 rounds.
        if (g != 0) {
            d1 = fl(d1, get(s->ke[2 * g - 2]));
            d2 = flInverse(d2, get(s->ke[2 * g - 1]));
        }
        sixRounds(d1, d2, s, 6 * g, 1);
    }
    // The halves are written crosswise, d2 first. This final swap is what lets decryption use the
    // same round structure.
    storeBe64(block, d2 ^ get(s->kw[2]));
    storeBe64(block + 8, d1 ^ get(s->kw[3]));
}

// The encryption flow with the subkeys taken backwards: kw[2] and kw[3] at the start, kw[0] and
// kw[1] at the end.
void zi_camellia_decrypt_block(std::uint8_t* block, const void* schedule) {
    const auto* s = static_cast<const ZI_CAMELLIA_SCHEDULE*>(schedule);
    std::uint64_t d1 = loadBe64(block) ^ get(s->kw[2]);
    std::uint64_t d2 = loadBe64(block + 8) ^ get(s->kw[3]);
    int groups = s->rounds / 6;
    for (int g = groups - 1; g >= 0; --g) {
        sixRounds(d1, d2, s, 6 * g + 5, -1);
        if (g != 0) {
            // The two ke indices are exchanged compared with encryption, because after the swap of
            // halves d1 holds what encryption had in d2. fl here undoes the flInverse done there,
            // and the other way round.
            d1 = fl(d1, get(s->ke[2 * g - 1]));
            d2 = flInverse(d2, get(s->ke[2 * g - 2]));
        }
    }
    storeBe64(block, d2 ^ get(s->kw[0]));
    storeBe64(block + 8, d1 ^ get(s->kw[1]));
}

namespace {

ZI_CAMELLIA_SCHEDULE* stateOf(Z_CIPHER_CTX* ctx) { return static_cast<ZI_CAMELLIA_SCHEDULE*>(ctx->state); }

// One set-up for all four records, with no direction handling.
ZiStatus camelliaKeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t,
                          std::uint32_t) {
    ZI_CAMELLIA_SCHEDULE* s = stateOf(ctx);
    // A call without a key keeps the present schedule and succeeds only if one has been expanded
    // before, as shown by a nonzero rounds.
    if (key == nullptr) return s->rounds != 0 ? ZI_ST_OK : ZI_ST_NOT_READY;
    if (ZiStatus rc = zi_camellia_expand_key(s, key, keyLength)) return rc;
    // Both pointers name the one schedule, since the two directions read the same subkeys.
    ctx->secondary = ctx->state;
    return ZI_ST_OK;
}

using namespace zi_mode_records;

// 0.3.4401.5.3.1.9.1 (ECB), 1.2.392.200011.61.1.1.1.2 (CBC), 0.3.4401.5.3.1.9.4 (CFB128),
// 0.3.4401.5.3.1.9.3 (OFB128), all for 128-bit keys.
constexpr std::uint8_t kOidEcb[] = {0x06, 0x08, 0x03, 0xA2, 0x31, 0x05, 0x03, 0x01, 0x09, 0x01};
constexpr std::uint8_t kOidCbc[] = {0x06, 0x0B, 0x2A, 0x83, 0x08, 0x8C, 0x9A, 0x4B, 0x3D, 0x01, 0x01, 0x01, 0x02};
constexpr std::uint8_t kOidCfb[] = {0x06, 0x08, 0x03, 0xA2, 0x31, 0x05, 0x03, 0x01, 0x09, 0x04};
constexpr std::uint8_t kOidOfb[] = {0x06, 0x08, 0x03, 0xA2, 0x31, 0x05, 0x03, 0x01, 0x09, 0x03};

constexpr Cipher kCamellia = {32, 16, 16, sizeof(ZI_CAMELLIA_SCHEDULE), 0, nullptr};
constexpr const Z_BLOCK_TABLE* kCamBlocks = &kBlocks<16, zi_camellia_encrypt_block, zi_camellia_decrypt_block>;
// CFB and OFB run the block cipher forwards in both directions, so their records take a table
// built without the decrypt function.
constexpr const Z_BLOCK_TABLE* kCamEncryptBlocks = &kEncryptBlocks<16, zi_camellia_encrypt_block>;

constexpr Z_CIPHER_METHOD kEcb =
    ecbRecord<16>("cam-ecb C tiny", oid(kOidEcb), kCamellia, camelliaKeySetup, kCamBlocks);
constexpr Z_CIPHER_METHOD kCbc =
    cbcRecord<16>("cam-cbc C tiny", oid(kOidCbc), kCamellia, camelliaKeySetup, kCamBlocks);
constexpr Z_CIPHER_METHOD kCfb =
    cfbRecord<16>("cam-cfb128 C tiny", oid(kOidCfb), kCamellia, camelliaKeySetup, kCamEncryptBlocks);
constexpr Z_CIPHER_METHOD kOfb =
    ofbRecord<16>("cam-ofb128 C tiny", oid(kOidOfb), kCamellia, camelliaKeySetup, kCamEncryptBlocks);

}  // namespace

// The records are constants with static storage, so the returned pointers stay valid for the whole
// run and must not be freed.
const Z_CIPHER_METHOD* zi_method_cam_ecb_c_tiny() { return &kEcb; }
const Z_CIPHER_METHOD* zi_method_cam_cbc_c_tiny() { return &kCbc; }
const Z_CIPHER_METHOD* zi_method_cam_cfb128_c_tiny() { return &kCfb; }
const Z_CIPHER_METHOD* zi_method_cam_ofb128_c_tiny() { return &kOfb; }
