// "C tiny": portable AES with one 1 KB table per direction; the other three byte positions
// of a column are rotations of the table entry.

#include "kernel/aes/aes.h"
#include "kernel/aes/aes_key_setup.h"
#include "kernel/aes/aes_records.h"
#include "kernel/aes/aes_table_blocks.h"
#include "kernel/aes/aes_tables.h"

namespace {

using zi_aes::kDecTable;
using zi_aes::kEncTable;
using zi_aes::kInvSbox;
using zi_aes::load32;
using zi_aes::store32;

// k must be 1 to 31, since a shift by 32 is undefined.
inline std::uint32_t rotl(std::uint32_t x, unsigned k) { return x << k | x >> (32 - k); }

inline std::uint32_t te(std::uint32_t x) { return kEncTable[x & 0xff]; }
inline std::uint32_t td(std::uint32_t x) { return kDecTable[x & 0xff]; }
// The S-box value is byte 1 of the encryption table entry.
inline std::uint32_t sbox(std::uint32_t x) { return kEncTable[x & 0xff] >> 8 & 0xff; }
// Decryption needs this separate table: an entry of kDecTable holds only the multiples 14, 9, 13
// and 11, never the plain inverse S-box value. The 32-bit return type lets callers shift the byte
// up to the top position.
inline std::uint32_t invSbox(std::uint32_t x) { return kInvSbox[x & 0xff]; }

}  // namespace

// Encrypts one block in place with a schedule in encryption form. Each table lookup does SubBytes
// and MixColumns for one byte, and the choice of source column does ShiftRows.
void zi_aes_tiny_encrypt(std::uint8_t* block, const void* schedule) {
    const auto* ks = static_cast<const ZI_AES_SCHEDULE*>(schedule);
    const std::uint32_t* rk = ks->roundKeys;
    std::uint32_t s0 = load32(block) ^ rk[0];
    std::uint32_t s1 = load32(block + 4) ^ rk[1];
    std::uint32_t s2 = load32(block + 8) ^ rk[2];
    std::uint32_t s3 = load32(block + 12) ^ rk[3];
    // Runs rounds - 1 times, 9 for a 16-byte key, because the final round has no MixColumns and is
    // done separately below.
    for (int r = 1; r < ks->rounds; ++r) {
        rk += 4;
        // Column 0 takes its bytes 0 to 3 from columns 0, 1, 2 and 3. Rotating an entry (2S, S, S,
        // 3S) left by 8 gives (3S, 2S, S, S), the MixColumns factors for a byte in row 1.
        std::uint32_t t0 = (te(s0) ^ rk[0]) ^ rotl(te(s1 >> 8), 8) ^ (rotl(te(s2 >> 16), 16) ^ rotl(te(s3 >> 24), 24));
        std::uint32_t t1 = (te(s1) ^ rk[1]) ^ rotl(te(s2 >> 8), 8) ^ (rotl(te(s3 >> 16), 16) ^ rotl(te(s0 >> 24), 24));
        std::uint32_t t2 = (te(s2) ^ rk[2]) ^ rotl(te(s3 >> 8), 8) ^ (rotl(te(s0 >> 16), 16) ^ rotl(te(s1 >> 24), 24));
        std::uint32_t t3 = (te(s3) ^ rk[3]) ^ rotl(te(s0 >> 8), 8) ^ (rotl(te(s1 >> 16), 16) ^ rotl(te(s2 >> 24), 24));
        // The state is replaced only now, since each of the four new columns reads all four old
        // ones.
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    // Each S-box value fills its own byte of the column, so OR joins them without overlap before
    // the last round key is added.
    store32(block, (sbox(s0) | sbox(s1 >> 8) << 8 | sbox(s2 >> 16) << 16 | sbox(s3 >> 24) << 24) ^ rk[0]);
    store32(block + 4, (sbox(s1) | sbox(s2 >> 8) << 8 | sbox(s3 >> 16) << 16 | sbox(s0 >> 24) << 24) ^ rk[1]);
    store32(block + 8, (sbox(s2) | sbox(s3 >> 8) << 8 | sbox(s0 >> 16) << 16 | sbox(s1 >> 24) << 24) ^ rk[2]);
    store32(block + 12, (sbox(s3) | sbox(s0 >> 8) << 8 | sbox(s1 >> 16) << 16 | sbox(s2 >> 24) << 24) ^ rk[3]);
}

// Needs the schedule in decryption form: rk[0] is then the last encryption round key, and the
// inner keys already carry InvMixColumns, which lets these rounds have the same shape as the
// encryption rounds.
void zi_aes_tiny_decrypt(std::uint8_t* block, const void* schedule) {
    const auto* ks = static_cast<const ZI_AES_SCHEDULE*>(schedule);
    const std::uint32_t* rk = ks->roundKeys;
    std::uint32_t s0 = load32(block) ^ rk[0];
    std::uint32_t s1 = load32(block + 4) ^ rk[1];
    std::uint32_t s2 = load32(block + 8) ^ rk[2];
    std::uint32_t s3 = load32(block + 12) ^ rk[3];
    for (int r = 1; r < ks->rounds; ++r) {
        rk += 4;
        // InvShiftRows runs the other way: column 0 takes bytes 1, 2 and 3 from columns 3, 2 and
        // 1.
        std::uint32_t t0 = (td(s0) ^ rk[0]) ^ rotl(td(s3 >> 8), 8) ^ (rotl(td(s2 >> 16), 16) ^ rotl(td(s1 >> 24), 24));
        std::uint32_t t1 = (td(s1) ^ rk[1]) ^ rotl(td(s0 >> 8), 8) ^ (rotl(td(s3 >> 16), 16) ^ rotl(td(s2 >> 24), 24));
        std::uint32_t t2 = (td(s2) ^ rk[2]) ^ rotl(td(s1 >> 8), 8) ^ (rotl(td(s0 >> 16), 16) ^ rotl(td(s3 >> 24), 24));
        std::uint32_t t3 = (td(s3) ^ rk[3]) ^ rotl(td(s2 >> 8), 8) ^ (rotl(td(s1 >> 16), 16) ^ rotl(td(s0 >> 24), 24));
        s0 = t0;
        s1 = t1;
        s2 = t2;
        s3 = t3;
    }
    rk += 4;
    store32(block, (invSbox(s0) | invSbox(s3 >> 8) << 8 | invSbox(s2 >> 16) << 16 | invSbox(s1 >> 24) << 24) ^ rk[0]);
    store32(block + 4, (invSbox(s1) | invSbox(s0 >> 8) << 8 | invSbox(s3 >> 16) << 16 | invSbox(s2 >> 24) << 24) ^ rk[1]);
    store32(block + 8, (invSbox(s2) | invSbox(s1 >> 8) << 8 | invSbox(s0 >> 16) << 16 | invSbox(s3 >> 24) << 24) ^ rk[2]);
    store32(block + 12, (invSbox(s3) | invSbox(s2 >> 8) << 8 | invSbox(s1 >> 16) << 16 | invSbox(s0 >> 24) << 24) ^ rk[3]);
}

namespace {

// Turns a one-block function into a many-blocks slot. The function is a template argument because
// the slot's signature has no room to pass it. Input and output may overlap, as the input is moved
// to the output before any block is processed.
template <void (*One)(std::uint8_t*, const void*)>
void perBlock(const std::uint8_t* in, std::uint8_t* out, std::uint32_t length, const void* schedule) {
    zi_aes::eachBlockInPlace(in, out, length, [schedule](std::uint8_t* block) { One(block, schedule); });
}

// The encryption table stands in both encryption places because the final round takes its S-box
// values from it too. The block functions above name their tables directly and do not read these
// pointers.
constexpr zi_aes::TableSet kTinyTables = {kEncTable.data(), kEncTable.data(), kDecTable.data(), kInvSbox.data()};

// This set-up follows the direction argument and may convert the schedule; the next one ignores
// the direction and keeps the encryption form.
constexpr auto tinyKeySetup = zi_aes::tableKeySetupSlot<kTinyTables>;
constexpr auto tinyKeySetupEncrypt = zi_aes::tableKeySetupEncryptSlot<kTinyTables>;

constexpr Z_BLOCK_TABLE kTinyBlocks = {zi_aes_tiny_encrypt, zi_aes_tiny_decrypt, perBlock<zi_aes_tiny_encrypt>,
                                       perBlock<zi_aes_tiny_decrypt>};
// The decryption slots are null because CFB, OFB and CTR use the forward cipher in both
// directions, and their key set-up never makes a decryption schedule.
constexpr Z_BLOCK_TABLE kTinyEncryptBlocks = {zi_aes_tiny_encrypt, nullptr, perBlock<zi_aes_tiny_encrypt>, nullptr};

using namespace zi_aes;

constexpr Z_CIPHER_METHOD kEcb = ecbRecord("aes-ecb C tiny", tinyKeySetup, zi_ecb_update, &kTinyBlocks, 0, nullptr);
constexpr Z_CIPHER_METHOD kCbc =
    cbcRecord("aes-cbc C tiny", tinyKeySetup, zi_cbc_update<16>, &kTinyBlocks, 0, nullptr);
// CFB and OFB share one builder and differ here in name, identifier and update function.
constexpr Z_CIPHER_METHOD kCfb =
    streamRecord("aes-cfb128 C tiny", kOidCfb, tinyKeySetupEncrypt, zi_cfb_update<16>, &kTinyEncryptBlocks);
constexpr Z_CIPHER_METHOD kOfb =
    streamRecord("aes-ofb128 C tiny", kOidOfb, tinyKeySetupEncrypt, zi_ofb_update<16>, &kTinyEncryptBlocks);
constexpr Z_CIPHER_METHOD kCtr =
    ctrRecord("aes-ctr C tiny", tinyKeySetupEncrypt, zi_ctr_update, &kTinyEncryptBlocks, 0, nullptr);

}  // namespace

// The records are constants with static storage, so the returned pointers stay valid and callers
// must not free them.
const Z_CIPHER_METHOD* zi_method_aes_ecb_c_tiny() { return &kEcb; }
const Z_CIPHER_METHOD* zi_method_aes_cbc_c_tiny() { return &kCbc; }
const Z_CIPHER_METHOD* zi_method_aes_cfb128_c_tiny() { return &kCfb; }
const Z_CIPHER_METHOD* zi_method_aes_ofb128_c_tiny() { return &kOfb; }
const Z_CIPHER_METHOD* zi_method_aes_ctr_c_tiny() { return &kCtr; }
