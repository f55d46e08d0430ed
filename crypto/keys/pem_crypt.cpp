// Encrypted PEM bodies (RFC 1421/1423): the cipher named on the "DEK-Info" line with its IV
// in hexadecimal, a key derived from the passphrase by one pass of MD5 (what RFC 1421
// readers expect), and the body enciphered in CBC mode with PKCS #5 padding. The IV of a
// new block comes from the default random generator alone; the passphrase is never fed to it.

#include "keys/pem_internal.h"

#include "ZEL/SecretMemory.h"
#include "base/mem.h"
#include "z_alg.h"
#include "z_cr.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

namespace {

// Enciphers and deciphers PEM bodies under a passphrase key, with one CipherRun holding the crypto
// objects for the length of a call. Both directions open the cipher by name first, because the IV
// length it reports decides how many IV bytes are parsed or generated. The IV must be complete
// before the key is derived, since its first 8 bytes are the salt. The derived key then becomes a
// Z_SKEY, the cipher is initialised with it, and a single update call handles the whole body. The
// passphrase object stays in the context and serves later calls too.
constexpr std::int32_t kPassphraseSize = 1024;
constexpr std::int32_t kEncryptAttempts = 3;
constexpr std::int32_t kInfoPadding = 41002;
constexpr std::int32_t kInfoIvLength = 41005;
constexpr std::int32_t kInfoBlockSize = 41009;
constexpr std::int32_t kCipherEncrypt = 0x8;
constexpr std::int32_t kCipherDecrypt = 0x10;
constexpr std::uint32_t kMd5Length = 16;
constexpr std::uint32_t kSaltLength = 8;
constexpr std::uint32_t kMaxIv = 16;

struct CipherName {
    const char* name;
    std::int32_t algorithm;
    // Counted in bytes; it sizes the derived key and ends the digest loop in bytesToKey.
    std::uint32_t keyLength;
};
// The names are written to the DEK-Info line and matched exactly when it is read back. A new name
// may use only the characters nameChar accepts, or the scan in zi_pem_decrypt_body would cut it
// short.
constexpr CipherName kCiphers[] = {
    {"DES-CBC", Z_ALG_DES_CBC, 8},
    {"DES-EDE3-CBC", Z_ALG_DES_EDE3_CBC, 24},
    {"AES-256-CBC", Z_ALG_AES_256_CBC, 32},
};

const CipherName* cipherNamed(std::string_view name) {
    for (const auto& c : kCiphers) {
        if (name == c.name) return &c;
    }
    return nullptr;
}

using CrCtxPtr = ZEL::UniquePtr<Z_CR_CTX>;
using CrPtr = ZEL::UniquePtr<Z_CR>;
using SkeyPtr = ZEL::UniquePtr<Z_SKEY>;

// The crypto context and the cipher object of one read or write.
struct CipherRun {
    // Declared before the cipher so that it is destroyed after it: members go in reverse order,
    // and the cipher was created from this context.
    CrCtxPtr crCtx;
    CrPtr cipher;
    const CipherName* name = nullptr;
    std::uint32_t ivLength = 0;
};

// On failure the objects made so far stay in run and are released with it, so callers simply
// return the code. They may use ivLength only after a result of 0.
[[nodiscard]] int openCipher(ZI_PEM_CONTEXT* ctx, std::string_view name, bool encrypt, CipherRun* run) {
    run->name = cipherNamed(name);
    if (run->name == nullptr) return Z_ERR_BAD_PARAMETER;
    Z_CR_CTX* crCtx = nullptr;
    int rc = Z_CR_CTX_new_mem(ctx->lib, ctx->mem, &crCtx);
    if (rc != 0) return rc;
    run->crCtx.reset(crCtx);
    Z_CR* cipher = nullptr;
    rc = Z_CR_new_mem(crCtx, ctx->mem, Z_CR_KIND_CIPHER, run->name->algorithm, encrypt ? kCipherEncrypt : kCipherDecrypt,
                      &cipher);
    if (rc != 0) return rc;
    run->cipher.reset(cipher);
    // Set here for both directions, before either caller initialises the cipher. The output size
    // computed in zi_pem_encrypt_body counts on padding adding at most one block.
    std::int32_t padding = 1;
    rc = Z_CR_set_info(cipher, kInfoPadding, &padding);
    std::int32_t ivLength = 0;
    if (rc == 0) rc = Z_CR_get_info(cipher, kInfoIvLength, &ivLength);
    // The lower bound guarantees the 8 salt bytes bytesToKey reads from the IV; the upper bound
    // keeps the IV inside the callers' 16-byte arrays.
    if (rc == 0 && (ivLength < static_cast<std::int32_t>(kSaltLength) || ivLength > static_cast<std::int32_t>(kMaxIv))) {
        rc = Z_ERR_BAD_VALUE;
    }
    run->ivLength = static_cast<std::uint32_t>(ivLength);
    return rc;
}

// The key: D1 = MD5(P || S), Di = MD5(D(i-1) || P || S), S the first 8 bytes of the IV; the
// key is the first key-length bytes of D1 || D2 || ...
[[nodiscard]] int bytesToKey(CipherRun* run, const char* passphrase, std::uint32_t length, const std::uint8_t* iv,
                             ZEL::SecretBytes* key) {
    Z_CR* digest = nullptr;
    int rc = Z_CR_new(run->crCtx.get(), Z_CR_KIND_DIGEST, Z_ALG_MD5, 0, &digest);
    if (rc != 0) return rc;
    CrPtr owned(digest);
    const std::uint32_t keyLength = run->name->keyLength;
    key->resize(keyLength);
    ZEL::SecretBytes block(kMd5Length);
    std::uint32_t filled = 0;
    bool first = true;
    // Each round yields 16 bytes. A 32-byte key takes two whole digests, a 24-byte key takes D1
    // and the first 8 bytes of D2, and an 8-byte key takes half of D1.
    while (filled < keyLength) {
        std::uint32_t out = kMd5Length;
        rc = Z_CR_digest_init(digest);
        // The previous digest is fed in before block is overwritten by the final call below, which
        // is what chains the rounds. The first round has no predecessor and skips this.
        if (rc == 0 && !first) rc = Z_CR_digest_update(digest, block.data(), kMd5Length);
        if (rc == 0 && length != 0) rc = Z_CR_digest_update(digest, reinterpret_cast<const std::uint8_t*>(passphrase), length);
        // Only 8 bytes are used even when the IV is longer, so with a 16-byte IV the second half
        // does not affect the key.
        if (rc == 0) rc = Z_CR_digest_update(digest, iv, kSaltLength);
        if (rc == 0) rc = Z_CR_digest_final(digest, block.data(), &out);
        if (rc != 0) return rc;
        const std::uint32_t take = keyLength - filled < kMd5Length ? keyLength - filled : kMd5Length;
        std::memcpy(key->data() + filled, block.data(), take);
        filled += take;
        first = false;
    }
    return 0;
}

// Asks the context's passphrase object (made on first need) and derives the key. Encrypting
// asks with verification, up to three times; decrypting asks once.
[[nodiscard]] int deriveKey(ZI_PEM_CONTEXT* ctx, CipherRun* run, const std::uint8_t* iv, bool encrypt,
                            ZEL::SecretBytes* key) {
    // The object is kept in the context, so later reads and writes reuse it until setInfo replaces
    // it or the context is released.
    if (ctx->passphrase == nullptr) {
        int rc = zi_passphrase_new(ctx->lib, ctx->mem, &ctx->passphrase);
        if (rc != 0) return rc;
    }
    ZEL::SecretBytes passphrase(kPassphraseSize);
    std::int32_t length = 0;
    int rc = Z_ERR_FAILED;
    // Any non-zero result counts as a failed attempt, and the code of the last attempt is the one
    // returned.
    for (std::int32_t attempt = 0; attempt < (encrypt ? kEncryptAttempts : 1); ++attempt) {
        rc = zi_passphrase_get(ctx->passphrase, encrypt ? 1 : 0, kPassphraseSize,
                               reinterpret_cast<char*>(passphrase.data()), &length);
        if (rc == 0) break;
    }
    if (rc != 0) return rc;
    return bytesToKey(run, reinterpret_cast<const char*>(passphrase.data()), static_cast<std::uint32_t>(length), iv, key);
}

// The Z_DATA points into key's own storage. Both callers declare key before the SkeyPtr, so the
// bytes outlive the key object made from them.
[[nodiscard]] int secretKey(ZI_PEM_CONTEXT* ctx, ZEL::SecretBytes& key, SkeyPtr* out) {
    Z_DATA bytes{static_cast<std::uint32_t>(key.size()), key.data()};
    Z_SKEY* made = nullptr;
    int rc = Z_SKEY_new_mem(ctx->lib, ctx->mem, 0, &bytes, &made);
    if (rc == 0) out->reset(made);
    return rc;
}

// A NUL gives -1 like any other non-hex character, which is how a truncated IV is noticed.
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Lower case is not accepted: a name starting with a lower-case letter scans as empty, and
// openCipher then refuses it.
bool nameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-'; }

}  // namespace

// The output overwrites the input in body. The caller's length changes only on success, when it
// becomes the size without padding.
int zi_pem_decrypt_body(ZI_PEM_CONTEXT* ctx, const char* dekInfo, std::uint8_t* body, std::int32_t* length) {
    std::size_t nameLength = 0;
    while (nameChar(dekInfo[nameLength])) ++nameLength;
    CipherRun run;
    int rc = openCipher(ctx, std::string_view(dekInfo, nameLength), false, &run);
    if (rc != 0) return rc;
    // The character after the name is skipped whatever it is; then two hex digits a byte.
    const char* hex = dekInfo + nameLength;
    // The step is skipped at the end of the text, so hex never points past the terminating NUL.
    if (*hex != '\0') ++hex;
    std::uint8_t iv[kMaxIv] = {};
    for (std::uint32_t i = 0; i < run.ivLength; ++i) {
        const int high = hexValue(hex[2 * i]);
        // The second digit is read only if the first was valid; otherwise a text ending at the
        // first digit would be read beyond its NUL. For "A3", high is 10 and low is 3, giving
        // 0xA3.
        const int low = high < 0 ? -1 : hexValue(hex[2 * i + 1]);
        if (high < 0 || low < 0) return Z_ERR_BAD_DATA;
        iv[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    ZEL::SecretBytes key;
    rc = deriveKey(ctx, &run, iv, false, &key);
    SkeyPtr skey;
    if (rc == 0) rc = secretKey(ctx, key, &skey);
    Z_DATA ivData{run.ivLength, iv};
    if (rc == 0) rc = Z_CR_cipher_decrypt_init(run.cipher.get(), skey.get(), &ivData);
    // Starts as the size of the output buffer and holds the plaintext size after the update.
    std::uint32_t produced = static_cast<std::uint32_t>(*length);
    if (rc == 0) rc = Z_CR_cipher_update(run.cipher.get(), body, static_cast<std::uint32_t>(*length), body, &produced);
    if (rc != 0) return rc;
    if (produced > static_cast<std::uint32_t>(*length)) return Z_ERR_BAD_DATA;
    // The padding that went is wiped with the rest of the body when it is freed.
    *length = static_cast<std::int32_t>(produced);
    return 0;
}

// The caller's ciphertext pointer and length are set only on success, and the buffer then belongs
// to the caller, to be freed through the context's memory object.
int zi_pem_encrypt_body(ZI_PEM_CONTEXT* ctx, const char* cipher, const std::uint8_t* data, std::int32_t length,
                        char* headers, std::uint32_t headersSize, std::uint8_t** ciphertext, std::int32_t* cipherLength) {
    CipherRun run;
    int rc = openCipher(ctx, cipher, true, &run);
    if (rc != 0) return rc;
    // The IV from the default random generator, never seeded with the passphrase.
    std::uint8_t iv[kMaxIv] = {};
    {
        Z_CR* random = nullptr;
        rc = Z_CR_new(run.crCtx.get(), Z_CR_KIND_RANDOM, Z_ALG_RANDOM, 0, &random);
        if (rc != 0) return rc;
        CrPtr owned(random);
        std::uint32_t written = 0;
        rc = Z_CR_random_generate(random, run.ivLength, iv, &written);
        // A short result is refused, as the rest of the IV would otherwise stay at its initial
        // zeros.
        if (rc == 0 && written != run.ivLength) rc = Z_ERR_FAILED;
        if (rc != 0) return rc;
    }
    ZEL::SecretBytes key;
    rc = deriveKey(ctx, &run, iv, true, &key);
    SkeyPtr skey;
    if (rc == 0) rc = secretKey(ctx, key, &skey);
    if (rc != 0) return rc;
    // This must keep the exact prefixes zi_pem_check_proc_type compares, and the comma ends the
    // name scan in zi_pem_decrypt_body.
    int written = std::snprintf(headers, headersSize, "Proc-Type: 4,ENCRYPTED\nDEK-Info: %s,", run.name->name);
    for (std::uint32_t i = 0; i < run.ivLength && written > 0; ++i) {
        written += std::snprintf(headers + written, headersSize - static_cast<std::uint32_t>(written), "%02X", iv[i]);
    }
    // The 2 covers the line feed and NUL stored below. With AES-256-CBC and a 16-byte IV the text
    // is 77 characters, so 79 bytes are needed.
    if (written <= 0 || static_cast<std::uint32_t>(written) + 2 > headersSize) return Z_ERR_BUFFER_TOO_SMALL;
    headers[written] = '\n';
    headers[written + 1] = '\0';

    std::int32_t blockSize = 0;
    rc = Z_CR_get_info(run.cipher.get(), kInfoBlockSize, &blockSize);
    if (rc != 0) return rc;
    // Tests the sum by subtraction, so that length + blockSize below cannot overflow a signed
    // 32-bit value.
    if (blockSize <= 0 || length > 0x7FFFFFFF - blockSize) return Z_ERR_BAD_LENGTH;
    // Padding adds between one byte and a full block, so one extra block is enough: with 16-byte
    // blocks, 32 bytes become 48 in a room of 48, and 20 become 32 in a room of 36.
    const auto room = static_cast<std::uint32_t>(length + blockSize);
    void* out = nullptr;
    rc = zi_mem_alloc(ctx->mem, room, &out);
    if (rc != 0) return rc;
    Z_DATA ivData{run.ivLength, iv};
    std::uint32_t produced = room;
    rc = Z_CR_cipher_encrypt_init(run.cipher.get(), skey.get(), &ivData);
    if (rc == 0) rc = Z_CR_cipher_update(run.cipher.get(), data, static_cast<std::uint32_t>(length),
                                         static_cast<std::uint8_t*>(out), &produced);
    if (rc == 0 && produced > room) rc = Z_ERR_BAD_DATA;
    if (rc != 0) {
        zi_mem_free_wipe(ctx->mem, out, room);
        return rc;
    }
    *ciphertext = static_cast<std::uint8_t*>(out);
    *cipherLength = static_cast<std::int32_t>(produced);
    return 0;
}
