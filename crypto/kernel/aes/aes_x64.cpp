// "core2 64": x64 table code. The tables hold each entry twice in a row, so every byte
// rotation of an entry is a plain 32-bit load at byte offset 0 to 3 of its 8-byte slot, and
// the final round reads 8-byte last-round entries the same way.

#include "kernel/aes/aes.h"
#include "kernel/aes/aes_key_setup.h"
#include "kernel/aes/aes_records.h"
#include "kernel/aes/aes_table_blocks.h"
#include "kernel/aes/aes_tables.h"

namespace {

using zi_aes::kDecLast2;
using zi_aes::kDecTable2;
using zi_aes::kEncLast2;
using zi_aes::kEncTable2;
using zi_aes::load32;
using zi_aes::store32;

// Entry x of an 8-byte table read at byte offset k: the entry rotated right by 8k bits.
template <unsigned K>
inline std::uint32_t at(const std::uint8_t* table, std::uint32_t x) {
    return load32(table + 8 * (x & 0xff) + K);
}

// A round: column j takes byte 0 of column j, byte 1 of column j+a, byte 2 of column j+2,
// byte 3 of column j+b (a = 1, b = 3 encrypting; a = 3, b = 1 decrypting). Offsets 0, 3, 2,
// 1 give the rotations by 0, 8, 16 and 24 bits; the encryption last-round table starts at 4.
// The xors form a balanced tree with the round key folded in early: the round's latency is
// what CBC encryption waits on.
template <unsigned K0>
inline std::uint32_t column(const std::uint8_t* t, std::uint32_t c0, std::uint32_t c1, std::uint32_t c2,
                            std::uint32_t c3, std::uint32_t rk) {
    return ((at<K0>(t, c0) ^ rk) ^ at<3>(t, c1 >> 8)) ^ (at<2>(t, c2 >> 16) ^ at<1>(t, c3 >> 24));
}

template <bool Encrypt>
inline void core2Block(std::uint8_t* block, const ZI_AES_SCHEDULE* ks) {
    const auto* round = reinterpret_cast<const std::uint8_t*>(Encrypt ? kEncTable2.data() : kDecTable2.data());
    const auto* last = reinterpret_cast<const std::uint8_t*>(Encrypt ? kEncLast2.data() : kDecLast2.data());
    const std::uint32_t* rk = ks->roundKeys;
    std::uint32_t s0 = load32(block) ^ rk[0];
    std::uint32_t s1 = load32(block + 4) ^ rk[1];
    std::uint32_t s2 = load32(block + 8) ^ rk[2];
    std::uint32_t s3 = load32(block + 12) ^ rk[3];
    for (int r = 1; r < ks->rounds; ++r) {
        rk += 4;
        std::uint32_t s0n, s1n, s2n, s3n;
        if constexpr (Encrypt) {
            s0n = column<0>(round, s0, s1, s2, s3, rk[0]);
            s1n = column<0>(round, s1, s2, s3, s0, rk[1]);
            s2n = column<0>(round, s2, s3, s0, s1, rk[2]);
            s3n = column<0>(round, s3, s0, s1, s2, rk[3]);
        } else {
            s0n = column<0>(round, s0, s3, s2, s1, rk[0]);
            s1n = column<0>(round, s1, s0, s3, s2, rk[1]);
            s2n = column<0>(round, s2, s1, s0, s3, rk[2]);
            s3n = column<0>(round, s3, s2, s1, s0, rk[3]);
        }
        s0 = s0n;
        s1 = s1n;
        s2 = s2n;
        s3 = s3n;
    }
    rk += 4;
    constexpr unsigned kLastOffset = Encrypt ? 4 : 0;
    if constexpr (Encrypt) {
        store32(block, column<kLastOffset>(last, s0, s1, s2, s3, rk[0]));
        store32(block + 4, column<kLastOffset>(last, s1, s2, s3, s0, rk[1]));
        store32(block + 8, column<kLastOffset>(last, s2, s3, s0, s1, rk[2]));
        store32(block + 12, column<kLastOffset>(last, s3, s0, s1, s2, rk[3]));
    } else {
        store32(block, column<kLastOffset>(last, s0, s3, s2, s1, rk[0]));
        store32(block + 4, column<kLastOffset>(last, s1, s0, s3, s2, rk[1]));
        store32(block + 8, column<kLastOffset>(last, s2, s1, s0, s3, rk[2]));
        store32(block + 12, column<kLastOffset>(last, s3, s2, s1, s0, rk[3]));
    }
}

}  // namespace

void zi_aes_core2_encrypt(std::uint8_t* block, const void* schedule) {
    core2Block<true>(block, static_cast<const ZI_AES_SCHEDULE*>(schedule));
}

void zi_aes_core2_decrypt(std::uint8_t* block, const void* schedule) {
    core2Block<false>(block, static_cast<const ZI_AES_SCHEDULE*>(schedule));
}

namespace {

template <bool Encrypt>
void perBlock(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const void* schedule) {
    const auto* ks = static_cast<const ZI_AES_SCHEDULE*>(schedule);
    zi_aes::eachBlockInPlace(in, out, length, [ks](std::uint8_t* block) { core2Block<Encrypt>(block, ks); });
}

constexpr zi_aes::TableSet kCore2Tables = {kEncTable2.data(), kEncLast2.data(), kDecTable2.data(),
                                           kDecLast2.data()};

constexpr auto core2KeySetup = zi_aes::tableKeySetupSlot<kCore2Tables>;
constexpr auto core2KeySetupEncrypt = zi_aes::tableKeySetupEncryptSlot<kCore2Tables>;

constexpr Z_BLOCK_TABLE kCore2Blocks = {zi_aes_core2_encrypt, zi_aes_core2_decrypt, perBlock<true>,
                                        perBlock<false>};
constexpr Z_BLOCK_TABLE kCore2EncryptBlocks = {zi_aes_core2_encrypt, nullptr, perBlock<true>, nullptr};

using namespace zi_aes;

constexpr Z_CIPHER_METHOD kEcb =
    ecbRecord("aes-ecb core2 64", core2KeySetup, zi_ecb_update, &kCore2Blocks, 0, nullptr);
constexpr Z_CIPHER_METHOD kCbc =
    cbcRecord("aes-cbc core2 64", core2KeySetup, zi_cbc_update<16>, &kCore2Blocks, 0, nullptr);
constexpr Z_CIPHER_METHOD kCtr =
    ctrRecord("aes-ctr core2 64", core2KeySetupEncrypt, zi_ctr_update, &kCore2EncryptBlocks, 0, nullptr);

}  // namespace

const Z_CIPHER_METHOD* zi_method_aes_ecb_core2_64() { return &kEcb; }
const Z_CIPHER_METHOD* zi_method_aes_cbc_core2_64() { return &kCbc; }
const Z_CIPHER_METHOD* zi_method_aes_ctr_core2_64() { return &kCtr; }
