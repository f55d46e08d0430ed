/*
 * Encrypts and decrypts buffers in place with one of two 8-byte block ciphers, DES or an
 * eight-round Feistel cipher, chained from a zero start value. The entry points pick the cipher by
 * type or by selector and meet in cipherBuffer, which checks the arguments, takes the lock, runs
 * the chaining and wipes the key. The key state is shared by the whole process, so each call sets
 * its key again under the lock. Only the DES lookup tables, built on first use, survive between
 * calls. A trailing partial block is XORed with a key stream, so the length never changes.
 */
#include "tokenfile/StoreValueCiphers.h"

#include "tokenfile/TknFormatConstants.h"

#include "ZEL/SecretMemory.h"

#include <array>
#include <cstring>
#include <mutex>

namespace {

constexpr int kOk = 0;
constexpr int kMissingArgument = -1;
constexpr int kBadType = -14;
// bufferEncrypt and bufferDecrypt return this one code for whatever error cipherBuffer reports.
constexpr int kRefused = -21;

// Block modes below the checking layer.
constexpr int kBlockModeFeistel = 0;
constexpr int kBlockModeDes = 1;

using Block = std::uint8_t[kStoreCipherBlockBytes];

// ---- the Feistel cipher ------------------------------------------------------------------

constexpr int kFeistelRounds = 8;
constexpr int kHalfBytes = 4;
constexpr int kNibbleValues = 16;

// There is no key schedule: the same eight key bytes serve all eight rounds.
struct FeistelState {
    std::uint8_t key[kStoreCipherBlockBytes] = {};
};

// Bit b of p[0..3], p[0] giving the highest bit of the 4-bit value.
unsigned bitColumn(const std::uint8_t* p, int b) {
    // If bit b is set in p[0] and p[2] only, the result is binary 1010, which is 10.
    unsigned v = 0;
    for (int i = 0; i < kHalfBytes; ++i) v = (v << 1) | ((p[i] >> b) & 1u);
    return v;
}

// The low half of p[n / 2] for an even n, its high half for an odd n.
unsigned nibble(const std::uint8_t* p, int n) { return (n % 2 == 0) ? (p[n / 2] & 0x0Fu) : (p[n / 2] >> 4); }

// The round function has two stages. First the bit columns of the half and the key, taken in
// pairs, index a 256-entry table and give eight mixed bytes. Then each of the sixteen nibbles of
// those bytes, joined with the key nibble at the same position, selects a two-bit value, and four
// such values make one output byte.
void feistelRound(const std::uint8_t* half, const std::uint8_t* key, std::uint8_t* out) {
    std::uint8_t mixed[kStoreCipherBlockBytes];
    for (int b = 0; b < kStoreCipherBlockBytes; b += 2) {
        const unsigned a = bitColumn(half, b) ^ bitColumn(key, b);
        const unsigned c = bitColumn(half, b + 1) ^ bitColumn(key, b + 1);
        // Both lookups use the same two 4-bit values, but in opposite order, so the pair fills two
        // different mixed bytes. The index stays within 0 to 255 because each value is at most 15.
        mixed[b] = static_cast<std::uint8_t>(kFeistelBytePermutation[kNibbleValues * a + c]);
        mixed[b + 1] = static_cast<std::uint8_t>(kFeistelBytePermutation[kNibbleValues * c + a]);
    }
    for (int o = 0; o < kHalfBytes; ++o) {
        unsigned v = 0;
        for (int n = 4 * o; n < 4 * o + 4; ++n) {
            // The first of the four values ends in the top two bits: 1, 2, 3, 0 run through 1, 6
            // and 27 to 108, which is 0x6C.
            v = 4 * v + kFeistelTwoBitSubstitution[kNibbleValues * nibble(mixed, n) + nibble(key, n)];
        }
        out[o] = static_cast<std::uint8_t>(v);
    }
    ZEL::secureWipe(mixed, sizeof mixed);
}

// No exchange of the halves follows the last round; feistelDecryptBlock relies on that and starts
// from the halves exactly as they lie here.
void feistelEncryptBlock(const FeistelState& s, std::uint8_t* block) {
    std::uint8_t* left = block;
    std::uint8_t* right = block + kHalfBytes;
    std::uint8_t f[kHalfBytes];
    for (int round = 0; round < kFeistelRounds; ++round) {
        // (L, R) becomes (R, L ^ F(R)).
        feistelRound(right, s.key, f);
        for (int i = 0; i < kHalfBytes; ++i) {
            const std::uint8_t newRight = static_cast<std::uint8_t>(left[i] ^ f[i]);
            left[i] = right[i];
            right[i] = newRight;
        }
    }
    ZEL::secureWipe(f, sizeof f);
}

// Each step undoes one encryption round. The left half holds the old right half, so F of it is the
// value that was XORed in, and a second XOR removes it. As the rounds share one key, no reversed
// key order is needed.
void feistelDecryptBlock(const FeistelState& s, std::uint8_t* block) {
    std::uint8_t* left = block;
    std::uint8_t* right = block + kHalfBytes;
    std::uint8_t f[kHalfBytes];
    for (int round = 0; round < kFeistelRounds; ++round) {
        // (L, R) becomes (R ^ F(L), L).
        feistelRound(left, s.key, f);
        for (int i = 0; i < kHalfBytes; ++i) {
            const std::uint8_t newLeft = static_cast<std::uint8_t>(right[i] ^ f[i]);
            right[i] = left[i];
            left[i] = newLeft;
        }
    }
    ZEL::secureWipe(f, sizeof f);
}

// ---- DES (FIPS 46-3) ---------------------------------------------------------------------

constexpr int kDesRounds = 16;
constexpr int kSBoxes = 8;
constexpr int kSBoxInputs = 64;
constexpr int kNibblePositions = 16;

// Entry n names the input bit that becomes output bit n, counted from 1 at the most significant
// bit. The first output bit is input bit 58; code that uses these tables subtracts 1.
constexpr std::uint8_t kInitialPermutation[64] = {
    58, 50, 42, 34, 26, 18, 10, 2, 60, 52, 44, 36, 28, 20, 12, 4, 62, 54, 46, 38, 30, 22,
    14, 6,  64, 56, 48, 40, 32, 24, 16, 8, 57, 49, 41, 33, 25, 17, 9,  1,  59, 51, 43, 35,
    27, 19, 11, 3,  61, 53, 45, 37, 29, 21, 13, 5, 63, 55, 47, 39, 31, 23, 15, 7};
// This is the inverse of the initial permutation: that one moves bit 1 to position 40, and the
// first entry here brings it back from 40.
constexpr std::uint8_t kFinalPermutation[64] = {
    40, 8, 48, 16, 56, 24, 64, 32, 39, 7, 47, 15, 55, 23, 63, 31, 38, 6, 46, 14, 54, 22,
    62, 30, 37, 5, 45, 13, 53, 21, 61, 29, 36, 4, 44, 12, 52, 20, 60, 28, 35, 3, 43, 11,
    51, 19, 59, 27, 34, 2, 42, 10, 50, 18, 58, 26, 33, 1, 41, 9,  49, 17, 57, 25};
// Bits 8, 16 and so on up to 64 do not appear, so the lowest bit of each key byte has no influence
// on the cipher.
constexpr std::uint8_t kPermutedChoice1[56] = {
    57, 49, 41, 33, 25, 17, 9,  1,  58, 50, 42, 34, 26, 18, 10, 2,  59, 51, 43, 35, 27,
    19, 11, 3,  60, 52, 44, 36, 63, 55, 47, 39, 31, 23, 15, 7,  62, 54, 46, 38, 30, 22,
    14, 6,  61, 53, 45, 37, 29, 21, 13, 5,  28, 20, 12, 4};
// The first 24 entries lie in 1 to 28 and the last 24 in 29 to 56, so the first four 6-bit groups
// come from one key half and the other four from the other half.
constexpr std::uint8_t kPermutedChoice2[48] = {
    14, 17, 11, 24, 1,  5,  3,  28, 15, 6,  21, 10, 23, 19, 12, 4,  26, 8,  16, 7,  27, 20, 13, 2,
    41, 52, 31, 37, 47, 55, 30, 40, 51, 45, 33, 48, 44, 49, 39, 56, 34, 53, 46, 42, 50, 36, 29, 32};
// These are running totals, not steps, because desSetKey rotates the original halves afresh for
// each round. The last total, 28, is a full turn, so the last round uses the halves unrotated.
constexpr std::uint8_t kCumulativeRotations[kDesRounds] = {1, 2, 4, 6, 8, 10, 12, 14, 15, 17, 19, 21, 23, 25, 27, 28};
constexpr std::uint8_t kPermutationP[32] = {16, 7, 20, 21, 29, 12, 28, 17, 1,  15, 23, 26, 5,  18, 31, 10,
                                            2,  8, 24, 14, 32, 27, 3,  9,  19, 13, 30, 6,  22, 11, 4,  25};
constexpr std::uint8_t kSBox[kSBoxes][4][16] = {
    {{14, 4, 13, 1, 2, 15, 11, 8, 3, 10, 6, 12, 5, 9, 0, 7},
     {0, 15, 7, 4, 14, 2, 13, 1, 10, 6, 12, 11, 9, 5, 3, 8},
     {4, 1, 14, 8, 13, 6, 2, 11, 15, 12, 9, 7, 3, 10, 5, 0},
     {15, 12, 8, 2, 4, 9, 1, 7, 5, 11, 3, 14, 10, 0, 6, 13}},
    {{15, 1, 8, 14, 6, 11, 3, 4, 9, 7, 2, 13, 12, 0, 5, 10},
     {3, 13, 4, 7, 15, 2, 8, 14, 12, 0, 1, 10, 6, 9, 11, 5},
     {0, 14, 7, 11, 10, 4, 13, 1, 5, 8, 12, 6, 9, 3, 2, 15},
     {13, 8, 10, 1, 3, 15, 4, 2, 11, 6, 7, 12, 0, 5, 14, 9}},
    {{10, 0, 9, 14, 6, 3, 15, 5, 1, 13, 12, 7, 11, 4, 2, 8},
     {13, 7, 0, 9, 3, 4, 6, 10, 2, 8, 5, 14, 12, 11, 15, 1},
     {13, 6, 4, 9, 8, 15, 3, 0, 11, 1, 2, 12, 5, 10, 14, 7},
     {1, 10, 13, 0, 6, 9, 8, 7, 4, 15, 14, 3, 11, 5, 2, 12}},
    {{7, 13, 14, 3, 0, 6, 9, 10, 1, 2, 8, 5, 11, 12, 4, 15},
     {13, 8, 11, 5, 6, 15, 0, 3, 4, 7, 2, 12, 1, 10, 14, 9},
     {10, 6, 9, 0, 12, 11, 7, 13, 15, 1, 3, 14, 5, 2, 8, 4},
     {3, 15, 0, 6, 10, 1, 13, 8, 9, 4, 5, 11, 12, 7, 2, 14}},
    {{2, 12, 4, 1, 7, 10, 11, 6, 8, 5, 3, 15, 13, 0, 14, 9},
     {14, 11, 2, 12, 4, 7, 13, 1, 5, 0, 15, 10, 3, 9, 8, 6},
     {4, 2, 1, 11, 10, 13, 7, 8, 15, 9, 12, 5, 6, 3, 0, 14},
     {11, 8, 12, 7, 1, 14, 2, 13, 6, 15, 0, 9, 10, 4, 5, 3}},
    {{12, 1, 10, 15, 9, 2, 6, 8, 0, 13, 3, 4, 14, 7, 5, 11},
     {10, 15, 4, 2, 7, 12, 9, 5, 6, 1, 13, 14, 0, 11, 3, 8},
     {9, 14, 15, 5, 2, 8, 12, 3, 7, 0, 4, 10, 1, 13, 11, 6},
     {4, 3, 2, 12, 9, 5, 15, 10, 11, 14, 1, 7, 6, 0, 8, 13}},
    {{4, 11, 2, 14, 15, 0, 8, 13, 3, 12, 9, 7, 5, 10, 6, 1},
     {13, 0, 11, 7, 4, 9, 1, 10, 14, 3, 5, 12, 2, 15, 8, 6},
     {1, 4, 11, 13, 12, 3, 7, 14, 10, 15, 6, 8, 0, 5, 9, 2},
     {6, 11, 13, 8, 1, 4, 10, 7, 9, 5, 0, 15, 14, 2, 3, 12}},
    {{13, 2, 8, 4, 6, 15, 11, 1, 10, 9, 3, 14, 5, 0, 12, 7},
     {1, 15, 13, 8, 10, 3, 7, 4, 12, 5, 6, 11, 0, 14, 9, 2},
     {7, 11, 4, 1, 9, 12, 14, 2, 0, 6, 10, 13, 15, 3, 5, 8},
     {2, 1, 14, 7, 4, 10, 8, 13, 15, 12, 9, 0, 3, 5, 6, 11}}};

using PermTable = std::array<std::array<std::array<std::uint8_t, 8>, kNibbleValues>, kNibblePositions>;

// The sp, initial and final tables are the same for every key; only the subkeys are secret. Each
// subkey byte holds one 6-bit group in its low bits, ready to be XORed with an S-box input.
struct DesState {
    bool tablesBuilt = false;
    std::uint32_t sp[kSBoxes][kSBoxInputs] = {};
    PermTable initial{};
    PermTable final{};
    std::uint8_t subkeys[kDesRounds][kSBoxes] = {};
};

// Bit i of a block, numbered from the most significant bit of byte 0 (0-based).
bool blockBit(const std::uint8_t* block, int i) { return ((block[i / 8] >> (7 - i % 8)) & 1u) != 0; }
void setBlockBit(std::uint8_t* block, int i) { block[i / 8] = static_cast<std::uint8_t>(block[i / 8] | (0x80u >> (i % 8))); }

// Each S-box output for every 6-bit input, placed where P sends its four bits.
void desBuildSpTables(DesState& s) {
    for (int box = 0; box < kSBoxes; ++box) {
        for (int j = 0; j < kSBoxInputs; ++j) {
            // The two outer bits give the row and the four inner bits the column. Input 110101
            // (53) gives row 3 and column 10, which in the first box holds 3.
            const int row = ((j >> 4) & 2) | (j & 1);
            const int column = (j >> 1) & 0x0F;
            const unsigned value = kSBox[box][row][column];
            std::uint32_t word = 0;
            for (int out = 0; out < 32; ++out) {
                // For output bit 0, P names bit 16, so source is 15: box 3, lowest bit of its
                // value. That bit therefore lands in the top bit of the word.
                const int source = kPermutationP[out] - 1;  // a bit of the S-boxes' 32-bit output
                if (source / 4 != box) continue;
                if ((value >> (3 - source % 4)) & 1u) word |= 1u << (31 - out);
            }
            s.sp[box][j] = word;
        }
    }
}

// For nibble position i and nibble value v, the block holding exactly the output bits whose
// source bit lies in nibble i and is set in v.
void desBuildPermTable(PermTable& table, const std::uint8_t (&perm)[64]) {
    for (int i = 0; i < kNibblePositions; ++i) {
        for (int v = 0; v < kNibbleValues; ++v) {
            std::array<std::uint8_t, 8>& entry = table[i][v];
            entry.fill(0);
            for (int out = 0; out < 64; ++out) {
                const int source = perm[out] - 1;
                // In the initial permutation output bit 0 comes from source 57, which is nibble
                // 14, second-highest bit. It is therefore set in the entries of nibble 14 whose
                // value has bit 4 set.
                if (source / 4 == i && ((v >> (3 - source % 4)) & 1) != 0) setBlockBit(entry.data(), out);
            }
        }
    }
}

void desPermute(std::uint8_t* block, const PermTable& table) {
    std::uint8_t out[kStoreCipherBlockBytes] = {};
    // A permutation moves each bit independently, so the results for the sixteen nibbles can be
    // looked up apart and ORed together. The output is collected separately because the later
    // bytes of the block must still be read unchanged.
    for (int k = 0; k < kStoreCipherBlockBytes; ++k) {
        const auto& high = table[2 * k][block[k] >> 4];
        const auto& low = table[2 * k + 1][block[k] & 0x0F];
        for (int b = 0; b < kStoreCipherBlockBytes; ++b) out[b] = static_cast<std::uint8_t>(out[b] | high[b] | low[b]);
    }
    std::memcpy(block, out, sizeof out);
    ZEL::secureWipe(out, sizeof out);
}

void desSetKey(DesState& s, const std::uint8_t* key) {
    if (!s.tablesBuilt) {
        // The tables depend on the standard alone, never on a key: built once.
        desBuildSpTables(s);
        desBuildPermTable(s.initial, kInitialPermutation);
        desBuildPermTable(s.final, kFinalPermutation);
        s.tablesBuilt = true;
    }
    bool cd[56];
    for (int i = 0; i < 56; ++i) cd[i] = blockBit(key, kPermutedChoice1[i] - 1);
    for (int round = 0; round < kDesRounds; ++round) {
        const int shift = kCumulativeRotations[round];
        bool rotated[56];
        // The two 28-bit halves rotate separately; a bit leaving one half re-enters the same half,
        // never the other.
        for (int i = 0; i < 28; ++i) {
            rotated[i] = cd[(i + shift) % 28];
            rotated[28 + i] = cd[28 + (i + shift) % 28];
        }
        for (int g = 0; g < kSBoxes; ++g) {
            std::uint8_t six = 0;
            // The first selected bit becomes the highest of the six, matching the input order of
            // the S-box tables. In round 0 the first choice, 14, reads rotated[13], which is
            // cd[14], which is key bit 10.
            for (int k = 0; k < 6; ++k) six = static_cast<std::uint8_t>((six << 1) | (rotated[kPermutedChoice2[6 * g + k] - 1] ? 1 : 0));
            s.subkeys[round][g] = six;
        }
        ZEL::secureWipe(rotated, sizeof rotated);
    }
    ZEL::secureWipe(cd, sizeof cd);
}

// The zero case stands apart because shifting a 32-bit value by 32 is undefined in C++.
std::uint32_t rotateLeft(std::uint32_t x, int n) { return n == 0 ? x : (x << n) | (x >> (32 - n)); }

// The eight 6-bit groups of the expansion of x, each XORed with its subkey byte and looked up.
std::uint32_t desF(const DesState& s, std::uint32_t x, const std::uint8_t* subkey) {
    std::uint32_t out = 0;
    for (int g = 0; g < kSBoxes; ++g) {
        // Group g starts one bit before nibble g and ends one bit after it, wrapping round the
        // word. Group 0 rotates by 31 and takes bits 32 and 1 to 5; group 1 rotates by 3 and takes
        // bits 4 to 9.
        const unsigned group = (rotateLeft(x, (4 * g + 31) % 32) >> 26) & 0x3Fu;
        // OR is enough to combine the boxes, since the four output bits of each box have positions
        // that no other box uses.
        out |= s.sp[g][group ^ subkey[g]];
    }
    return out;
}

std::uint32_t loadBigEndian(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}
void storeBigEndian(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

// Even rounds change L, odd rounds R: the halves alternate instead of being exchanged.
void desRound(const DesState& s, int round, std::uint32_t& left, std::uint32_t& right) {
    // The round number decides which half changes, so the rounds must run through 0 to 15 without
    // gaps, upwards to encrypt and downwards to decrypt.
    if (round % 2 == 0) {
        left ^= desF(s, right, s.subkeys[round]);
    } else {
        right ^= desF(s, left, s.subkeys[round]);
    }
}

void desEncryptBlock(const DesState& s, std::uint8_t* block) {
    desPermute(block, s.initial);
    std::uint32_t left = loadBigEndian(block);
    std::uint32_t right = loadBigEndian(block + 4);
    for (int round = 0; round < kDesRounds; ++round) desRound(s, round, left, right);
    // The right half is stored first: DES ends with the halves exchanged, and after sixteen
    // alternating rounds the variables hold them unexchanged.
    storeBigEndian(block, right);
    storeBigEndian(block + 4, left);
    desPermute(block, s.final);
}

void desDecryptBlock(const DesState& s, std::uint8_t* block) {
    desPermute(block, s.initial);
    // Encryption stored the right half first, so the halves are loaded crosswise here. Running the
    // rounds from 15 down to 0 then repeats each XOR with the same input and cancels it.
    std::uint32_t left = loadBigEndian(block + 4);
    std::uint32_t right = loadBigEndian(block);
    for (int round = kDesRounds - 1; round >= 0; --round) desRound(s, round, left, right);
    storeBigEndian(block, left);
    storeBigEndian(block + 4, right);
    desPermute(block, s.final);
}

// ---- the process-wide key state and the chaining -------------------------------------------

struct CipherState {
    std::mutex lock;  // one call at a time: a key set-up must not change another call's key
    FeistelState feistel;
    DesState des;
};

CipherState& cipherState() {
    static CipherState* state = new CipherState;  // never destroyed: may be used during exit
    return *state;
}

// Both ciphers read exactly eight key bytes. The key length in bits is only range-checked further
// up and does not reach this point, so the key must have eight readable bytes whatever length was
// given.
void blockSetKey(CipherState& s, const std::uint8_t* key, int mode) {
    if (mode == kBlockModeFeistel) std::memcpy(s.feistel.key, key, kStoreCipherBlockBytes);
    if (mode == kBlockModeDes) desSetKey(s.des, key);
}

void blockEncrypt(const CipherState& s, std::uint8_t* block, int mode) {
    if (mode == kBlockModeFeistel) feistelEncryptBlock(s.feistel, block);
    if (mode == kBlockModeDes) desEncryptBlock(s.des, block);
}

void blockDecrypt(const CipherState& s, std::uint8_t* block, int mode) {
    if (mode == kBlockModeFeistel) feistelDecryptBlock(s.feistel, block);
    if (mode == kBlockModeDes) desDecryptBlock(s.des, block);
}

void xorInto(std::uint8_t* target, const std::uint8_t* source, int count) {
    for (int i = 0; i < count; ++i) target[i] = static_cast<std::uint8_t>(target[i] ^ source[i]);
}

// Full blocks use cipher block chaining from a zero start value. A length of 20 makes three
// blocks: two full ones and a rest of 4 bytes. Nothing is carried over to the next call, so a
// buffer must be decrypted with the same length and boundaries it was encrypted with.
void chain(CipherState& s, std::uint8_t* buffer, const std::uint8_t* key, int length, int mode, bool encrypt) {
    blockSetKey(s, key, mode);
    Block chainValue = {};
    Block saved = {};
    // A zero or negative length gives no blocks: the buffer stays untouched and the call still
    // succeeds.
    const int blocks = length > 0 ? (length + kStoreCipherBlockBytes - 1) / kStoreCipherBlockBytes : 0;
    for (int b = 0; b < blocks; ++b) {
        std::uint8_t* block = buffer + b * kStoreCipherBlockBytes;
        const int remaining = length - b * kStoreCipherBlockBytes;
        if (remaining < kStoreCipherBlockBytes) {
            // The last, partial block: XOR with the encipherment of the last ciphertext block.
            blockEncrypt(s, chainValue, mode);
            // This branch is the same in both directions and always uses the encrypting side of
            // the cipher. Either way chainValue held the last ciphertext block, so the second XOR
            // restores the bytes. A buffer shorter than eight bytes uses the enciphered start
            // value.
            xorInto(block, chainValue, remaining);
        } else if (encrypt) {
            xorInto(block, chainValue, kStoreCipherBlockBytes);
            blockEncrypt(s, block, mode);
            std::memcpy(chainValue, block, kStoreCipherBlockBytes);
        } else {
            // Decryption overwrites the ciphertext in place, so the block is copied to chainValue
            // for its successor before it is deciphered, and the previous one is kept in saved for
            // the XOR below.
            std::memcpy(saved, chainValue, kStoreCipherBlockBytes);
            std::memcpy(chainValue, block, kStoreCipherBlockBytes);
            blockDecrypt(s, block, mode);
            xorInto(block, saved, kStoreCipherBlockBytes);
        }
    }
    ZEL::secureWipe(chainValue, sizeof chainValue);
    ZEL::secureWipe(saved, sizeof saved);
}

int cipherBuffer(std::uint8_t* buffer, int length, const std::uint8_t* key, int keyBits, int type, bool encrypt) {
    if (buffer == nullptr || key == nullptr || keyBits <= 0) return kMissingArgument;
    int mode = 0;
    if (type == kStoreCipherTypeDes) {
        mode = kBlockModeDes;
    } else if (type == kStoreCipherTypeFeistel) {
        mode = kBlockModeFeistel;
    } else {
        return kBadType;
    }
    CipherState& s = cipherState();
    // The lock is declared before the wipe object, so on return the destructors wipe the key first
    // and release the lock afterwards. In the other order, the wipe could erase a key that another
    // thread had just set.
    const std::lock_guard<std::mutex> hold(s.lock);
    // The key and its schedule live only for this call: the keys of a seed password (the
    // first one the MD5 of the password itself) must not stay in the process-wide state.
    struct KeyWipe {
        CipherState& state;
        ~KeyWipe() {
            ZEL::secureWipe(state.feistel.key, sizeof state.feistel.key);
            // The lookup tables and tablesBuilt are left alone, as they hold nothing derived from
            // a key and the next DES call uses them again.
            ZEL::secureWipe(state.des.subkeys, sizeof state.des.subkeys);
        }
    } wipe{s};
    chain(s, buffer, key, length, mode, encrypt);
    return kOk;
}

int entryPoint(std::uint8_t* buffer, int length, const std::uint8_t* key, int keyBits, int selector, bool encrypt) {
    if (buffer == nullptr || key == nullptr || keyBits > kStoreCipherMostKeyBits) return kMissingArgument;
    const int rc = cipherBuffer(buffer, length, key, keyBits, bufferCipherType(selector), encrypt);
    // A key length of zero or less passes the check above, is rejected by cipherBuffer and so
    // comes back as -21, whereas null pointers and too long a key give -1.
    return rc != kOk ? kRefused : kOk;
}

}  // namespace

int bufferCipherType(int selector) {
    // Every selector other than the Feistel one means DES, so no selector is rejected as unknown.
    return selector == kStoreCipherSelectorFeistel ? kStoreCipherTypeFeistel : kStoreCipherTypeDes;
}

// Unlike bufferEncrypt, this takes the cipher type itself, sets no upper limit on the key length
// and returns the detailed codes: -1 for arguments, -14 for an unknown type.
int cipherEncryptBuffer(std::uint8_t* buffer, int length, const std::uint8_t* key, int keyBits, int type) {
    return cipherBuffer(buffer, length, key, keyBits, type, true);
}

int cipherDecryptBuffer(std::uint8_t* buffer, int length, const std::uint8_t* key, int keyBits, int type) {
    return cipherBuffer(buffer, length, key, keyBits, type, false);
}

int bufferEncrypt(std::uint8_t* buffer, int length, const std::uint8_t* key, int keyBits, int selector) {
    return entryPoint(buffer, length, key, keyBits, selector, true);
}

int bufferDecrypt(std::uint8_t* buffer, int length, const std::uint8_t* key, int keyBits, int selector) {
    return entryPoint(buffer, length, key, keyBits, selector, false);
}
