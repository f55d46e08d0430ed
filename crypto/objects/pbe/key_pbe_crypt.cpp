// Encryption and decryption of a private key with one of the twelve password-based schemes.

#include "objects/pbe/key_pbe.h"

#include "asn1/tmpl_programs.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "dispatch/cr_records.h"
#include "z_cr.h"
#include "z_pkey.h"

#include <cstdint>
#include <cstring>

namespace {

// Info ids for Z_CR_set_info on a cipher object. kEffectiveBits has the same number as
// Z_ALG_CIPHER_NULL, but here it is an info id, not an algorithm.
enum : std::int32_t {
    kKeyLength = 30002,
    kPbeParameters = 30018,
    kEffectiveBits = 41001,
    kPadding = 41002,
};

// The password as the scheme's derivation takes it, in a block that is wiped when it goes.
struct Password {
    explicit Password(Z_MEM* mem) : block(mem, ZiMemBlock::Contents::Secret) {}
    ZiMemBlock block;
    // Points into block when the password was converted, otherwise straight at the caller's item,
    // so it must outlive neither.
    Z_DATA bytes{0, nullptr};
};

// Type 27: each octet preceded by a zero octet, then two zero octets (a BMPString with its end).
[[nodiscard]] int bmpFromText(const Z_ITEM* password, Password* out) {
    const auto length = static_cast<std::uint32_t>(password->length);
    // The longest item, 2147483647 octets, would make 2 * length + 2 wrap to 0; it is the one
    // non-negative length refused here.
    if (length > (UINT32_MAX - 2) / 2) return Z_ERR_BAD_LENGTH;
    if (out->block.allocate(2 * length + 2) != ZI_ST_OK) return Z_ERR_ALLOC_FAILURE;
    auto* bmp = out->block.get<std::uint8_t>();
    // Only the low octets are written, so the high octets and the two closing ones must already be
    // zero in the block.
    for (std::uint32_t i = 0; i < length; ++i) bmp[2 * i + 1] = password->data[i];
    out->bytes = {2 * length + 2, bmp};
    return 0;
}

// Type 30: big-endian code units without the byte-order mark; a little-endian string is
// turned around. A string without a mark, or with half a code unit, cannot be read.
[[nodiscard]] int bmpFromMarked(const Z_ITEM* password, Password* out) {
    const auto length = static_cast<std::uint32_t>(password->length);
    if (length < 2 || length % 2 != 0) return Z_ERR_BAD_DATA;
    const std::uint8_t* data = password->data;
    const bool little = data[0] == 0xFF && data[1] == 0xFE;
    const bool big = data[0] == 0xFE && data[1] == 0xFF;
    if (!little && !big) return Z_ERR_BAD_DATA;
    // Counts octets, not code units: FF FE 70 00 77 00 gives 4 and the result 00 70 00 77. Unlike
    // bmpFromText, no closing zero unit is added.
    const std::uint32_t units = length - 2;
    // A string that is only a mark leaves no octets; one is requested anyway so that bytes gets a
    // block, with length 0.
    if (out->block.allocate(units > 0 ? units : 1) != ZI_ST_OK) return Z_ERR_ALLOC_FAILURE;
    auto* bmp = out->block.get<std::uint8_t>();
    for (std::uint32_t i = 0; i < units; i += 2) {
        bmp[i] = little ? data[2 + i + 1] : data[2 + i];
        bmp[i + 1] = little ? data[2 + i] : data[2 + i + 1];
    }
    out->bytes = {units, bmp};
    return 0;
}

// Borrows the item's bytes without copying them. A negative length becomes 0 rather than a huge
// unsigned count.
Z_DATA asData(const Z_ITEM* item) {
    return {static_cast<std::uint32_t>(item->length > 0 ? item->length : 0), item->data};
}

// The password for a PKCS #5 row: octets and text as given, a marked BMPString turned.
[[nodiscard]] int pkcs5Password(const Z_ITEM* password, Password* out) {
    switch (password->tag) {
    case ZI_PBE_PASSWORD_OCTETS:
    case ZI_PBE_PASSWORD_TEXT: out->bytes = asData(password); return 0;
    case ZI_PBE_PASSWORD_BMP: return bmpFromMarked(password, out);
    default: return Z_ERR_FAILED;
    }
}

// The password for a PKCS #12 row: always a BMPString, except octets given as they are.
[[nodiscard]] int pkcs12Password(const Z_ITEM* password, Password* out) {
    switch (password->tag) {
    case ZI_PBE_PASSWORD_OCTETS: out->bytes = asData(password); return 0;
    case ZI_PBE_PASSWORD_TEXT: return bmpFromText(password, out);
    case ZI_PBE_PASSWORD_BMP: return bmpFromMarked(password, out);
    default: return Z_ERR_FAILED;
    }
}

// A failed lookup and an answer other than 2 end in the same code, so the lookup's own error is
// not passed on.
[[nodiscard]] int available(Z_CR_CTX* ctx, std::int32_t kind, std::int32_t algorithm) {
    std::int32_t answer = 0;
    int rc = Z_CR_CTX_lookup(ctx, kind, algorithm, 0, &answer);
    if (rc != 0 || answer != 2) return Z_ERR_NOT_AVAILABLE;
    return 0;
}

[[nodiscard]] int initFor(Z_CR* cipher, std::int32_t direction, Z_SKEY* key, const Z_DATA* iv) {
    return direction != 0 ? Z_CR_cipher_encrypt_init(cipher, key, iv) : Z_CR_cipher_decrypt_init(cipher, key, iv);
}

// A PKCS #5 row: the provider's password-based cipher derives key and IV itself.
[[nodiscard]] int initPkcs5(Z_CR_CTX* ctx, const ZI_KEY_PBE_SCHEME& row, const Z_ITEM* password, const Z_ITEM* salt,
                            std::int32_t iterations, std::int32_t direction, Z_MEM* mem, ZEL::UniquePtr<Z_CR>* cipher) {
    // The block is wiped when this function returns, before any data is processed, so the cipher
    // object may not depend on it after init.
    Password secret(mem);
    int rc = pkcs5Password(password, &secret);
    if (rc != 0) return rc;
    // Zero passes this test and goes on to the cipher object.
    if (iterations < 0) return Z_ERR_BAD_VALUE;
    // The object is created under the scheme's number; row.cipher served only for the availability
    // check in zi_key_pbe_crypt.
    rc = Z_CR_new(ctx, Z_CR_KIND_CIPHER, row.scheme, 0, cipher->out());
    if (rc != 0) return rc;
    ZI_CR_PBE_PARAMS params{secret.bytes, asData(salt), iterations, 0, 0};
    // Must come before init, which gets neither key nor IV here and has only these parameters to
    // work from.
    rc = Z_CR_set_info(cipher->get(), kPbeParameters, &params);
    if (rc != 0) return rc;
    return initFor(cipher->get(), direction, nullptr, nullptr);
}

// A PKCS #12 row: key (ID 1) and IV (ID 2) derived here, then the plain cipher.
[[nodiscard]] int initPkcs12(Z_CR_CTX* ctx, const ZI_KEY_PBE_SCHEME& row, const Z_ITEM* password, const Z_ITEM* salt,
                             std::int32_t iterations, std::int32_t direction, Z_MEM* mem,
                             ZEL::UniquePtr<Z_CR>* cipher) {
    int rc = Z_CR_new(ctx, Z_CR_KIND_CIPHER, row.cipher, 0, cipher->out());
    if (rc != 0) return rc;
    // RC4 and RC2 work with several key strengths, so the row's size has to be set explicitly; the
    // DES ciphers need no such setting.
    if (row.cipher == Z_ALG_RC4 || row.cipher == Z_ALG_RC2_CBC || row.cipher == Z_ALG_RC2_40_CBC) {
        std::int32_t bits = row.keyBits;
        rc = Z_CR_set_info(cipher->get(), kEffectiveBits, &bits);
        if (rc != 0) return rc;
    }
    // The block ciphers pad, which matches the one to b octets that zi_key_pbe_output_length adds.
    // RC4 is a stream cipher and keeps the length.
    if (row.cipher == Z_ALG_RC2_CBC || row.cipher == Z_ALG_DES_EDE_CBC || row.cipher == Z_ALG_DES_EDE3_CBC ||
        row.cipher == Z_ALG_RC2_40_CBC) {
        std::int32_t on = 1;
        rc = Z_CR_set_info(cipher->get(), kPadding, &on);
        if (rc != 0) return rc;
    }
    Password secret(mem);
    rc = pkcs12Password(password, &secret);
    if (rc != 0) return rc;

    // Key and IV share one wiped block: with keyBits 128 and ivLength 8 it has 24 octets, the key
    // in 0 to 15 and the IV in 16 to 23.
    const std::int32_t keyLength = row.keyBits / 8;
    ZiMemBlock derived(mem, ZiMemBlock::Contents::Secret);
    if (derived.allocate(static_cast<std::uint32_t>(keyLength + row.ivLength)) != ZI_ST_OK) return Z_ERR_ALLOC_FAILURE;
    auto* key = derived.get<std::uint8_t>();
    std::uint8_t* iv = key + keyLength;
    const Z_DATA saltBytes = asData(salt);
    rc = zi_key_pkcs12_kdf(ctx, key, &secret.bytes, &saltBytes, iterations, keyLength, ZI_PKCS12_ID_KEY, row.digest);
    // Without an IV, iv points just past the block's end, so nothing may be written through it.
    if (rc == 0 && row.ivLength != 0) {
        rc = zi_key_pkcs12_kdf(ctx, iv, &secret.bytes, &saltBytes, iterations, row.ivLength, ZI_PKCS12_ID_IV,
                               row.digest);
    }
    if (rc != 0) return rc;

    Z_LIB_CTX* lib = nullptr;
    rc = Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_LIB_CTX, &lib);
    if (rc != 0) return rc;
    // Both secretKey and the derived block go when this function returns, while the cipher runs
    // later; init has to take what it needs from them.
    ZEL::UniquePtr<Z_SKEY> secretKey;
    Z_DATA keyBytes{static_cast<std::uint32_t>(keyLength), key};
    rc = Z_SKEY_new_mem(lib, mem, 0, &keyBytes, secretKey.out());
    if (rc != 0) return rc;
    // This length is in octets, whereas kEffectiveBits takes bits: 128 there is 16 here.
    std::int32_t length = keyLength;
    rc = Z_CR_set_info(cipher->get(), kKeyLength, &length);
    if (rc != 0) return rc;
    Z_DATA ivBytes{static_cast<std::uint32_t>(row.ivLength), iv};
    return initFor(cipher->get(), direction, secretKey.get(), row.ivLength != 0 ? &ivBytes : nullptr);
}

// An INTEGER item holds its value in the length field when it has no data, else as
// big-endian content octets.
[[nodiscard]] int iterationCount(const Z_ITEM* item, std::int32_t* out) {
    if (item->data == nullptr) {
        *out = item->length;
        return 0;
    }
    // Four octets with the top bit set, such as 80 00 00 00, are refused, but shorter negative
    // values still decode as negative.
    if (item->length < 1 || item->length > 4 || (item->length == 4 && (item->data[0] & 0x80) != 0)) {
        return Z_ERR_BAD_VALUE;
    }
    // Starting from all ones extends the sign through the shifts: FF gives -1, while 08 00 starts
    // from 0 and gives 2048.
    std::uint32_t value = (item->data[0] & 0x80) != 0 ? UINT32_MAX : 0;
    for (std::int32_t i = 0; i < item->length; ++i) value = (value << 8) | item->data[i];
    *out = static_cast<std::int32_t>(value);
    return 0;
}

}  // namespace

// Finds the scheme's row, checks that its cipher and digest are offered, lets the row's family
// prepare the cipher object, then makes one process and one final call into output's block. A
// failure before the process call leaves that block untouched, a later one wipes all of it.
// output->length changes only on success, so after an error it still holds the capacity.
int zi_key_pbe_crypt(Z_CR_CTX* ctx, Z_ITEM* output, const Z_ITEM* input, const Z_ITEM* oid, const Z_ITEM* password,
                     const Z_ITEM* salt, std::int32_t iterations, std::int32_t direction) {
    if (ctx == nullptr || output == nullptr || input == nullptr || oid == nullptr || password == nullptr ||
        salt == nullptr) {
        return Z_ERR_NULL_ARG;
    }
    const ZI_KEY_PBE_SCHEME* row = zi_key_pbe_lookup(oid);
    if (row == nullptr) return Z_ERR_FAILED;
    if (int rc = available(ctx, Z_CR_KIND_CIPHER, row->cipher)) return rc;
    if (int rc = available(ctx, Z_CR_KIND_DIGEST, row->digest)) return rc;
    // Lengths and pointers come from decoded input: check them before anything reads them.
    if (input->length < 0 || output->length < 0 || password->length < 0 || salt->length < 0) return Z_ERR_BAD_LENGTH;
    // Empty input, password and salt may have null data, but output needs a block even when its
    // capacity is 0.
    if ((input->length > 0 && input->data == nullptr) || (password->length > 0 && password->data == nullptr) ||
        (salt->length > 0 && salt->data == nullptr) || output->data == nullptr) {
        return Z_ERR_NULL_ARG;
    }

    Z_MEM* mem = nullptr;
    int rc = Z_CR_CTX_get_info(ctx, Z_CR_CTX_INFO_MEM, &mem);
    if (rc != 0) return rc;
    // Filled by the init helpers and released on each return path, including when a helper fails
    // after creating the object.
    ZEL::UniquePtr<Z_CR> cipher;
    rc = row->family == ZI_PBE_FAMILY_PKCS5
             ? initPkcs5(ctx, *row, password, salt, iterations, direction, mem, &cipher)
             : initPkcs12(ctx, *row, password, salt, iterations, direction, mem, &cipher);
    if (rc != 0) return rc;

    const auto capacity = static_cast<std::uint32_t>(output->length);
    // Holds the room available going into the call and the octets written coming out; second works
    // the same way.
    std::uint32_t first = capacity;
    static const std::uint8_t kNothing = 0;
    // Empty input still gives the cipher a valid pointer, with length 0.
    const std::uint8_t* in = input->length > 0 ? input->data : &kNothing;
    rc = Z_CR_cipher_process(cipher.get(), in, static_cast<std::uint32_t>(input->length), output->data, &first);
    // The final call gets only the room left over. Decrypting with capacity 16, if process writes
    // 8, second goes in as 8; if final then writes 3, the result is 11 octets and the last 5 are
    // wiped.
    std::uint32_t second = capacity - (rc == 0 ? first : 0);
    if (rc == 0) rc = Z_CR_cipher_final(cipher.get(), output->data + first, &second);
    if (rc != 0) {
        // Nothing of a refused decryption stays behind.
        zi_mem_wipe(output->data, capacity);
        return rc;
    }
    // The bytes past the result held the padding block on the way in.
    zi_mem_wipe(output->data + first + second, capacity - first - second);
    output->length = static_cast<std::int32_t>(first + second);
    return 0;
}

// Fetches identifier, salt and count from a tree that must already hold both decoded structures;
// if one is not found, the search's code is returned. Only the count is interpreted here, as
// zi_key_pbe_crypt checks the other items itself.
int zi_key_pbe_crypt_tree(Z_CR_CTX* ctx, Z_ITEM* output, const Z_ITEM* input, Z_NODE_TREE* tree,
                          const Z_ITEM* password, std::int32_t direction) {
    if (ctx == nullptr || output == nullptr || input == nullptr || tree == nullptr || password == nullptr) {
        return Z_ERR_NULL_ARG;
    }
    Z_ITEM* oid = nullptr;
    Z_ITEM* salt = nullptr;
    Z_ITEM* count = nullptr;
    int rc = zi_node_tree_find(tree, ZI_NODES_PKCS8, ZI_EPKI_ALGORITHM, nullptr, &oid, 0);
    if (rc == 0) rc = zi_node_tree_find(tree, ZI_NODES_PKCS8, ZI_PBE_SALT, nullptr, &salt, 0);
    if (rc == 0) rc = zi_node_tree_find(tree, ZI_NODES_PKCS8, ZI_PBE_ITERATIONS, nullptr, &count, 0);
    if (rc != 0) return rc;
    std::int32_t iterations = 0;
    rc = iterationCount(count, &iterations);
    if (rc != 0) return rc;
    return zi_key_pbe_crypt(ctx, output, input, oid, password, salt, iterations, direction);
}
