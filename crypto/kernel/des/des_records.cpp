// The DES and triple-DES records ("C small") in ECB, CBC, CFB64 and OFB64, with their key
// set-ups: ECB and CBC keep one schedule that they turn around for decryption; CFB and OFB
// only ever encrypt.

#include "kernel/des/des.h"

#include "base/status.h"
#include "kernel/aes/aes_key_setup.h"
#include "kernel/modes/mode_records.h"

namespace {

ZI_DES_SCHEDULE* desState(Z_CIPHER_CTX* ctx) { return static_cast<ZI_DES_SCHEDULE*>(ctx->state); }
ZI_DES3_SCHEDULE* des3State(Z_CIPHER_CTX* ctx) { return static_cast<ZI_DES3_SCHEDULE*>(ctx->state); }

// ---- key set-up -------------------------------------------------------------------------

// DES in ECB and CBC: expand, and for decryption reverse the round keys in place, the state
// becoming its own secondary schedule; a set-up without a key turns the schedule around.
ZiStatus desKeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t direction,
                     std::uint32_t) {
    ZI_DES_SCHEDULE* s = desState(ctx);
    return zi_aes::keySetupByDirection(
        ctx, key != nullptr, s->tables != nullptr, direction,
        [&] {
            if (keyLength != 8) return ZI_ST_BAD_LENGTH;
            zi_des_expand_key(s, key);
            return ZI_ST_OK;
        },
        [s] { zi_des_reverse_schedule(s); }, [s] { zi_des_reverse_schedule(s); });
}

ZiStatus des3KeySetup(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t direction,
                      std::uint32_t) {
    ZI_DES3_SCHEDULE* s = des3State(ctx);
    return zi_aes::keySetupByDirection(
        ctx, key != nullptr, s->pass[0].tables != nullptr, direction,
        [&] { return zi_des3_expand_key(s, key, keyLength); }, [s] { zi_des3_convert_schedule(s); },
        [s] { zi_des3_convert_schedule(s); });
}

// CFB64 and OFB64: the encryption schedule only.
ZiStatus desKeySetupEncrypt(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t,
                            std::uint32_t) {
    ZI_DES_SCHEDULE* s = desState(ctx);
    return zi_aes::keySetupEncryptOnly(ctx, key != nullptr, s->tables != nullptr, [&] {
        if (keyLength != 8) return ZI_ST_BAD_LENGTH;
        zi_des_expand_key_small_tables(s, key);
        return ZI_ST_OK;
    });
}

ZiStatus des3KeySetupEncrypt(Z_CIPHER_CTX* ctx, const std::uint8_t* key, std::uint32_t keyLength, std::uint32_t,
                             std::uint32_t) {
    ZI_DES3_SCHEDULE* s = des3State(ctx);
    return zi_aes::keySetupEncryptOnly(ctx, key != nullptr, s->pass[0].tables != nullptr,
                                       [&] { return zi_des3_expand_key(s, key, keyLength); });
}

// ---- records ----------------------------------------------------------------------------

// 1.3.14.3.2.6 to .9 (DES ECB, CBC, OFB, CFB), 1.3.14.3.2.33 (triple-DES ECB),
// 1.2.840.113549.3.7 (triple-DES CBC), 1.3.14.3.2.61 and .63 (triple-DES CFB64 and OFB64).
constexpr std::uint8_t kOidDesEcb[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x06};
constexpr std::uint8_t kOidDesCbc[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x07};
constexpr std::uint8_t kOidDesOfb[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x08};
constexpr std::uint8_t kOidDesCfb[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x09};
constexpr std::uint8_t kOidDes3Ecb[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x21};
constexpr std::uint8_t kOidDes3Cbc[] = {0x06, 0x08, 0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x03, 0x07};
constexpr std::uint8_t kOidDes3Cfb[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x3D};
constexpr std::uint8_t kOidDes3Ofb[] = {0x06, 0x05, 0x2B, 0x0E, 0x03, 0x02, 0x3F};

using namespace zi_mode_records;

// Encrypt one and decrypt one are the same function: the direction lies in the schedule.
constexpr const Z_BLOCK_TABLE* kDesBlocks = &kBlocks<8, zi_des_block, zi_des_block>;
constexpr const Z_BLOCK_TABLE* kDesEncryptBlocks = &kEncryptBlocks<8, zi_des_block>;
constexpr const Z_BLOCK_TABLE* kDes3Blocks = &kBlocks<8, zi_des3_block, zi_des3_block>;
constexpr const Z_BLOCK_TABLE* kDes3EncryptBlocks = &kEncryptBlocks<8, zi_des3_block>;

constexpr Cipher kDes = {8, 8, 8, ZI_DES_STATE_SIZE, 0, nullptr};
// The records admit only three-key triple DES; the two-key form is extended by the caller.
constexpr Cipher kDes3 = {24, 24, 24, ZI_DES3_STATE_SIZE, 0, nullptr};

constexpr Z_CIPHER_METHOD kDesEcb = ecbRecord<8>("des-ecb C small", oid(kOidDesEcb), kDes, desKeySetup, kDesBlocks);
constexpr Z_CIPHER_METHOD kDesCbc = cbcRecord<8>("des-cbc C small", oid(kOidDesCbc), kDes, desKeySetup, kDesBlocks);
constexpr Z_CIPHER_METHOD kDesOfb =
    ofbRecord<8>("des-ofb64 C small", oid(kOidDesOfb), kDes, desKeySetupEncrypt, kDesEncryptBlocks);
constexpr Z_CIPHER_METHOD kDesCfb =
    cfbRecord<8>("des-cfb64 C small", oid(kOidDesCfb), kDes, desKeySetupEncrypt, kDesEncryptBlocks);
constexpr Z_CIPHER_METHOD kDes3Ecb =
    ecbRecord<8>("des3-ecb C small", oid(kOidDes3Ecb), kDes3, des3KeySetup, kDes3Blocks);
constexpr Z_CIPHER_METHOD kDes3Cbc =
    cbcRecord<8>("des3-cbc C small", oid(kOidDes3Cbc), kDes3, des3KeySetup, kDes3Blocks);
constexpr Z_CIPHER_METHOD kDes3Cfb =
    cfbRecord<8>("des3-cfb64 C small", oid(kOidDes3Cfb), kDes3, des3KeySetupEncrypt, kDes3EncryptBlocks);
constexpr Z_CIPHER_METHOD kDes3Ofb =
    ofbRecord<8>("des3-ofb64 C small", oid(kOidDes3Ofb), kDes3, des3KeySetupEncrypt, kDes3EncryptBlocks);

}  // namespace

const Z_CIPHER_METHOD* zi_method_des_ecb_c_small() { return &kDesEcb; }
const Z_CIPHER_METHOD* zi_method_des_cbc_c_small() { return &kDesCbc; }
const Z_CIPHER_METHOD* zi_method_des_cfb64_c_small() { return &kDesCfb; }
const Z_CIPHER_METHOD* zi_method_des_ofb64_c_small() { return &kDesOfb; }
const Z_CIPHER_METHOD* zi_method_des3_ecb_c_small() { return &kDes3Ecb; }
const Z_CIPHER_METHOD* zi_method_des3_cbc_c_small() { return &kDes3Cbc; }
const Z_CIPHER_METHOD* zi_method_des3_cfb64_c_small() { return &kDes3Cfb; }
const Z_CIPHER_METHOD* zi_method_des3_ofb64_c_small() { return &kDes3Ofb; }
