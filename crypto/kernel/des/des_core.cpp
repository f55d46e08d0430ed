// The DES core: key schedule and block functions. Every table is computed at compile time
// from the tables of FIPS 46-3 (initial permutation, E groups, S-boxes, P, PC-1, PC-2), so the
// fast forms below are checked against the standard's bit-by-bit definitions by the compiler.
//
// Blocks are loaded as two big-endian words. The initial permutation is a network of
// swap-with-mask steps that leaves both halves rotated left by one bit; in that form every
// E group of six bits lies inside one byte of either the half or the half rotated right by
// four, so a round is eight lookups in tables that combine the S-box with P.

#include "kernel/des/des.h"

#include "base/secure_mem.h"
#include "base/status.h"

#include <array>
#include <cstring>

namespace {

// ---- FIPS 46-3 tables (bit numbers count from 1 at the most significant bit) ------------

constexpr std::uint8_t kIp[64] = {58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4,
                                  62, 54, 46, 38, 30, 22, 14, 6, 64, 56, 48, 40, 32, 24, 16, 8,
                                  57, 49, 41, 33, 25, 17, 9,  1, 59, 51, 43, 35, 27, 19, 11, 3,
                                  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};

constexpr std::uint8_t kP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                 2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};

constexpr std::uint8_t kSbox[8][64] = {
    {14, 4,  13, 1, 2,  15, 11, 8,  3,  10, 6,  12, 5,  9,  0, 7,  0, 15, 7,  4,  14, 2,
     13, 1,  10, 6, 12, 11, 9,  5,  3,  8,  4,  1,  14, 8,  13, 6, 2,  11, 15, 12, 9,  7,
     3,  10, 5,  0, 15, 12, 8,  2,  4,  9,  1,  7,  5,  11, 3,  14, 10, 0, 6,  13},
    {15, 1,  8,  14, 6,  11, 3,  4,  9,  7, 2,  13, 12, 0, 5,  10, 3,  13, 4,  7,  15, 2,
     8,  14, 12, 0,  1,  10, 6,  9,  11, 5, 0,  14, 7,  11, 10, 4,  13, 1,  5,  8,  12, 6,
     9,  3,  2,  15, 13, 8,  10, 1,  3,  15, 4,  2,  11, 6,  7,  12, 0,  5,  14, 9},
    {10, 0,  9,  14, 6,  3,  15, 5,  1,  13, 12, 7,  11, 4,  2,  8,  13, 7,  0,  9, 3,  4,
     6,  10, 2,  8,  5,  14, 12, 11, 15, 1,  13, 6,  4,  9,  8,  15, 3,  0,  11, 1, 2,  12,
     5,  10, 14, 7,  1,  10, 13, 0,  6,  9,  8,  7,  4,  15, 14, 3,  11, 5,  2,  12},
    {7,  13, 14, 3,  0,  6,  9,  10, 1,  2, 8,  5,  11, 12, 4,  15, 13, 8,  11, 5,  6,  15,
     0,  3,  4,  7,  2,  12, 1,  10, 14, 9, 10, 6,  9,  0,  12, 11, 7,  13, 15, 1,  3,  14,
     5,  2,  8,  4,  3,  15, 0,  6,  10, 1, 13, 8,  9,  4,  5,  11, 12, 7,  2,  14},
    {2,  12, 4,  1,  7,  10, 11, 6, 8,  5,  3,  15, 13, 0,  14, 9,  14, 11, 2,  12, 4,  7,
     13, 1,  5,  0,  15, 10, 3,  9, 8,  6,  4,  2,  1,  11, 10, 13, 7,  8,  15, 9,  12, 5,
     6,  3,  0,  14, 11, 8,  12, 7, 1,  14, 2,  13, 6,  15, 0,  9,  10, 4,  5,  3},
    {12, 1,  10, 15, 9, 2,  6,  8,  0,  13, 3,  4,  14, 7,  5,  11, 10, 15, 4,  2,  7,  12,
     9,  5,  6,  1,  13, 14, 0,  11, 3, 8,  9,  14, 15, 5,  2,  8,  12, 3,  7,  0,  4,  10,
     1,  13, 11, 6,  4,  3,  2,  12, 9, 5,  15, 10, 11, 14, 1,  7,  6,  0,  8,  13},
    {4,  11, 2,  14, 15, 0,  8,  13, 3,  12, 9,  7,  5,  10, 6,  1,  13, 0,  11, 7, 4,  9,
     1,  10, 14, 3,  5,  12, 2,  15, 8,  6,  1,  4,  11, 13, 12, 3,  7,  14, 10, 15, 6, 8,
     0,  5,  9,  2,  6,  11, 13, 8,  1,  4,  10, 7,  9,  5,  0,  15, 14, 2,  3,  12},
    {13, 2,  8,  4,  6,  15, 11, 1,  10, 9,  3,  14, 5,  0,  12, 7,  1,  15, 13, 8, 10, 3,
     7,  4,  12, 5,  6,  11, 0,  14, 9,  2,  7,  11, 4,  1,  9,  12, 14, 2,  0,  6, 10, 13,
     15, 3,  5,  8,  2,  1,  14, 7,  4,  10, 8,  13, 15, 12, 9,  0,  3,  5,  6,  11},
};

// PC-1: key bits into C (first 28) and D (last 28).
constexpr std::uint8_t kPc1[56] = {57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18,
                                   10, 2,  59, 51, 43, 35, 27, 19, 11, 3,  60, 52, 44, 36,
                                   63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
                                   14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};

// PC-2: bits of C (1..28) and D (29..56) into the 48-bit subkey.
constexpr std::uint8_t kPc2[48] = {14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,
                                   26, 8,  16, 7,  27, 20, 13, 2,  41, 52, 31, 37, 47, 55, 30, 40,
                                   51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};

// Left rotations of C and D before each round.
constexpr std::uint8_t kShifts[16] = {1, 1, 2, 2, 2, 2, 2, 2, 1, 2, 2, 2, 2, 2, 2, 1};

constexpr std::uint32_t rotl(std::uint32_t x, unsigned k) { return (x << k) | (x >> ((32 - k) & 31)); }
constexpr std::uint32_t rotr(std::uint32_t x, unsigned k) { return (x >> k) | (x << ((32 - k) & 31)); }

// ---- combined S-box and permutation tables ------------------------------------------

// P applied to a 32-bit word (bit 1 = most significant).
constexpr std::uint32_t permuteP(std::uint32_t x) {
    std::uint32_t out = 0;
    for (int i = 0; i < 32; ++i) {
        if (x >> (32 - kP[i]) & 1) out |= 1u << (31 - i);
    }
    return out;
}

// Entry x of table k: S-box k on the six E bits x (first bit most significant), placed at the
// box's output nibble, through P, rotated left by one like the halves.
using SpTables = std::array<std::array<std::uint32_t, 64>, 8>;
constexpr SpTables makeSpTables() {
    SpTables t{};
    for (int box = 0; box < 8; ++box) {
        for (int x = 0; x < 64; ++x) {
            int row = (x >> 4 & 2) | (x & 1);
            int column = x >> 1 & 15;
            std::uint32_t nibble = kSbox[box][row * 16 + column];
            t[box][x] = rotl(permuteP(nibble << (28 - 4 * box)), 1);
        }
    }
    return t;
}
constexpr SpTables kSp = makeSpTables();

// ---- initial permutation ------------------------------------------------------------

constexpr void swapMasked(std::uint32_t& a, std::uint32_t& b, unsigned shift, std::uint32_t mask) {
    std::uint32_t t = ((a >> shift) ^ b) & mask;
    b ^= t;
    a ^= t << shift;
}

// IP of the block (hi, lo), both halves left rotated by one.
constexpr void initialPermutation(std::uint32_t& l, std::uint32_t& r) {
    swapMasked(l, r, 4, 0x0f0f0f0f);
    swapMasked(l, r, 16, 0x0000ffff);
    swapMasked(r, l, 2, 0x33333333);
    swapMasked(r, l, 8, 0x00ff00ff);
    r = rotl(r, 1);
    swapMasked(l, r, 0, 0xaaaaaaaa);
    l = rotl(l, 1);
}

// The inverse: from the rotated preoutput halves (hi, lo) to the output block.
constexpr void finalPermutation(std::uint32_t& l, std::uint32_t& r) {
    l = rotr(l, 1);
    swapMasked(l, r, 0, 0xaaaaaaaa);
    r = rotr(r, 1);
    swapMasked(r, l, 8, 0x00ff00ff);
    swapMasked(r, l, 2, 0x33333333);
    swapMasked(l, r, 16, 0x0000ffff);
    swapMasked(l, r, 4, 0x0f0f0f0f);
}

// The network equals FIPS 46-3's IP for every input bit (the permutation is linear, so the 64
// unit vectors prove it), and the final network undoes it.
constexpr bool networkMatchesIp() {
    for (int bit = 1; bit <= 64; ++bit) {
        std::uint32_t hi = bit <= 32 ? 1u << (32 - bit) : 0;
        std::uint32_t lo = bit > 32 ? 1u << (64 - bit) : 0;
        std::uint32_t l = hi, r = lo;
        initialPermutation(l, r);
        // IP output bit j takes input bit kIp[j - 1].
        std::uint32_t wantL = 0, wantR = 0;
        for (int j = 1; j <= 64; ++j) {
            if (kIp[j - 1] != bit) continue;
            if (j <= 32) wantL |= 1u << (32 - j);
            else wantR |= 1u << (64 - j);
        }
        if (l != rotl(wantL, 1) || r != rotl(wantR, 1)) return false;
        finalPermutation(l, r);
        if (l != hi || r != lo) return false;
    }
    return true;
}
static_assert(networkMatchesIp(), "the swap network is FIPS 46-3's initial permutation");

// ---- rounds -------------------------------------------------------------------------

// f(R, K) xored into L, with R and the result in the rotated form.
inline std::uint32_t feistel(std::uint32_t r, const std::uint32_t* k) {
    std::uint32_t w = rotr(r, 4) ^ k[0];
    std::uint32_t f = kSp[6][w & 0x3f] ^ kSp[4][w >> 8 & 0x3f] ^ kSp[2][w >> 16 & 0x3f] ^ kSp[0][w >> 24 & 0x3f];
    w = r ^ k[1];
    f ^= kSp[7][w & 0x3f] ^ kSp[5][w >> 8 & 0x3f] ^ kSp[3][w >> 16 & 0x3f] ^ kSp[1][w >> 24 & 0x3f];
    return f;
}

// Sixteen rounds; afterwards (r, l) is the preoutput block R16 L16.
inline void sixteenRounds(std::uint32_t& l, std::uint32_t& r, const ZI_DES_SCHEDULE* s) {
    for (int i = 0; i < 16; i += 4) {
        l ^= feistel(r, s->roundKeys[i]);
        r ^= feistel(l, s->roundKeys[i + 1]);
        l ^= feistel(r, s->roundKeys[i + 2]);
        r ^= feistel(l, s->roundKeys[i + 3]);
    }
}

inline std::uint32_t loadBe(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}
inline void storeBe(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// ---- key schedule -------------------------------------------------------------------

// Bit n (1-based, most significant first) of the 8-byte key.
constexpr unsigned keyBit(const std::uint8_t* key, int n) { return key[(n - 1) / 8] >> (7 - (n - 1) % 8) & 1; }

// PC-2 as lookups: C and D split into chunks of ChunkBits bits (the last chunk of each half
// may be shorter); each table entry holds the round-key bits its chunk contributes, word 0
// in the low half and word 1 in the high half of a 64-bit value.
template <int ChunkBits>
struct Pc2Tables {
    static constexpr int kChunksPerHalf = (28 + ChunkBits - 1) / ChunkBits;
    static constexpr int kChunks = 2 * kChunksPerHalf;
    std::array<std::array<std::uint64_t, 1 << ChunkBits>, kChunks> entry{};
};

// Where subkey bit b (1..48) goes in the two round-key words.
constexpr std::uint64_t roundKeyBit(int b) {
    int group = (b - 1) / 6;  // S-box number minus one
    int within = (b - 1) % 6;  // 0 = most significant bit of the group
    int word = group % 2;
    int shift = 24 - 8 * (group / 2) + (5 - within);
    return std::uint64_t{1} << (32 * word + shift);
}

template <int ChunkBits>
constexpr Pc2Tables<ChunkBits> makePc2Tables() {
    Pc2Tables<ChunkBits> t{};
    constexpr int perHalf = Pc2Tables<ChunkBits>::kChunksPerHalf;
    for (int chunk = 0; chunk < Pc2Tables<ChunkBits>::kChunks; ++chunk) {
        int half = chunk / perHalf;
        int first = half * 28 + (chunk % perHalf) * ChunkBits + 1;  // CD bit of the chunk's top bit
        for (int v = 0; v < (1 << ChunkBits); ++v) {
            std::uint64_t bits = 0;
            for (int i = 0; i < ChunkBits; ++i) {
                int cdBit = first + i;
                if (cdBit > half * 28 + 28 || !(v >> (ChunkBits - 1 - i) & 1)) continue;
                for (int b = 1; b <= 48; ++b) {
                    if (kPc2[b - 1] == cdBit) bits |= roundKeyBit(b);
                }
            }
            t.entry[chunk][v] = bits;
        }
    }
    return t;
}

constexpr Pc2Tables<7> kPc2Wide = makePc2Tables<7>();
constexpr Pc2Tables<4> kPc2Narrow = makePc2Tables<4>();

constexpr std::uint32_t rotl28(std::uint32_t x, unsigned k) { return ((x << k) | (x >> (28 - k))) & 0x0fffffff; }

template <int ChunkBits>
void expandKey(ZI_DES_SCHEDULE* s, const std::uint8_t* key, const Pc2Tables<ChunkBits>& pc2) {
    constexpr int perHalf = Pc2Tables<ChunkBits>::kChunksPerHalf;
    std::uint32_t c = 0, d = 0;
    for (int i = 0; i < 28; ++i) {
        c = c << 1 | keyBit(key, kPc1[i]);
        d = d << 1 | keyBit(key, kPc1[28 + i]);
    }
    for (int round = 0; round < 16; ++round) {
        c = rotl28(c, kShifts[round]);
        d = rotl28(d, kShifts[round]);
        std::uint64_t k = 0;
        for (int chunk = 0; chunk < perHalf; ++chunk) {
            // The chunk's bits, left-aligned in ChunkBits bits (the last chunk is padded with zeros).
            int shift = 28 - (chunk + 1) * ChunkBits;
            std::uint32_t vc = shift >= 0 ? c >> shift : c << -shift;
            std::uint32_t vd = shift >= 0 ? d >> shift : d << -shift;
            k |= pc2.entry[chunk][vc & ((1u << ChunkBits) - 1)];
            k |= pc2.entry[perHalf + chunk][vd & ((1u << ChunkBits) - 1)];
        }
        s->roundKeys[round][0] = static_cast<std::uint32_t>(k);
        s->roundKeys[round][1] = static_cast<std::uint32_t>(k >> 32);
    }
    s->tables = &kSp;
    zi_mem_wipe(&c, sizeof c);
    zi_mem_wipe(&d, sizeof d);
}

}  // namespace

void zi_des_expand_key(ZI_DES_SCHEDULE* schedule, const std::uint8_t key[8]) { expandKey(schedule, key, kPc2Wide); }

void zi_des_expand_key_small_tables(ZI_DES_SCHEDULE* schedule, const std::uint8_t key[8]) {
    expandKey(schedule, key, kPc2Narrow);
}

void zi_des_reverse_schedule(ZI_DES_SCHEDULE* schedule) {
    for (int i = 0, j = 15; i < j; ++i, --j) {
        for (int w = 0; w < 2; ++w) {
            std::uint32_t t = schedule->roundKeys[i][w];
            schedule->roundKeys[i][w] = schedule->roundKeys[j][w];
            schedule->roundKeys[j][w] = t;
        }
    }
}

ZiStatus zi_des3_expand_key(ZI_DES3_SCHEDULE* schedule, const std::uint8_t* key, std::uint32_t keyLength) {
    if (keyLength != 16 && keyLength != 24) return ZI_ST_BAD_LENGTH;
    zi_des_expand_key(&schedule->pass[0], key);
    zi_des_expand_key(&schedule->pass[1], key + 8);
    zi_des_reverse_schedule(&schedule->pass[1]);
    zi_des_expand_key(&schedule->pass[2], keyLength == 24 ? key + 16 : key);
    return ZI_ST_OK;
}

void zi_des3_convert_schedule(ZI_DES3_SCHEDULE* schedule) {
    ZI_DES_SCHEDULE outer = schedule->pass[0];
    schedule->pass[0] = schedule->pass[2];
    schedule->pass[2] = outer;
    zi_mem_wipe(&outer, sizeof outer);
    for (ZI_DES_SCHEDULE& pass : schedule->pass) zi_des_reverse_schedule(&pass);
}

void zi_des_block(std::uint8_t* block, const void* schedule) {
    const auto* s = static_cast<const ZI_DES_SCHEDULE*>(schedule);
    std::uint32_t l = loadBe(block), r = loadBe(block + 4);
    initialPermutation(l, r);
    sixteenRounds(l, r, s);
    finalPermutation(r, l);
    storeBe(block, r);
    storeBe(block + 4, l);
}

void zi_des3_block(std::uint8_t* block, const void* schedule) {
    const auto* s = static_cast<const ZI_DES3_SCHEDULE*>(schedule);
    std::uint32_t l = loadBe(block), r = loadBe(block + 4);
    initialPermutation(l, r);
    // Between passes the final and initial permutations cancel; only the halves swap.
    sixteenRounds(l, r, &s->pass[0]);
    sixteenRounds(r, l, &s->pass[1]);
    sixteenRounds(l, r, &s->pass[2]);
    finalPermutation(r, l);
    storeBe(block, r);
    storeBe(block + 4, l);
}
