/*
 * Computes the ciphertexts, digests, HMACs and wrapped keys that tests use as expected results,
 * with OpenSSL and, for MD2, nettle. An algorithm number or key size selects the OpenSSL
 * algorithm, the whole input is processed in one call, and the result is cut to the length really
 * written. evpAesBlocks goes through evpCrypt, which takes its cipher from evpCipher. An unknown
 * algorithm or an OpenSSL refusal raises an exception, so a failed reference cannot be mistaken
 * for data.
 */
#include "OpsOracle.h"

#include "harness/OpensslProviders.h"

#include <nettle/md2.h>
#include <openssl/hmac.h>
#include <openssl/params.h>

#include <stdexcept>
#include <string>

namespace ops_test {

namespace {

// OpenSSL reports success as 1 and failure as 0 or sometimes a negative number, so the test is
// against 1 and not for a nonzero value.
void check(int ok, const char* what) {
    if (ok != 1) throw std::runtime_error(std::string("OpenSSL refused: ") + what);
}

}  // namespace

// Providers are loaded first because OpenSSL 3 keeps RC4 in its legacy provider, and a later init
// would fail without it. The returned ciphers are OpenSSL's own constants and must not be freed.
const EVP_CIPHER* evpCipher(std::int32_t algorithm) {
    zel::test::loadOpensslProviders();
    switch (algorithm) {
    case kCipherNull: return EVP_enc_null();
    case kRc4: return EVP_rc4();
    case kRc4With40BitKey: return EVP_rc4_40();
    case kAes128Ecb: return EVP_aes_128_ecb();
    case kAes128Cbc: return EVP_aes_128_cbc();
    case kAes128Ofb: return EVP_aes_128_ofb();
    case kAes128Cfb: return EVP_aes_128_cfb128();
    case kAes128Ctr: return EVP_aes_128_ctr();
    case kAes192Ecb: return EVP_aes_192_ecb();
    case kAes192Cbc: return EVP_aes_192_cbc();
    case kAes192Ofb: return EVP_aes_192_ofb();
    case kAes192Cfb: return EVP_aes_192_cfb128();
    case kAes192Ctr: return EVP_aes_192_ctr();
    case kAes256Ecb: return EVP_aes_256_ecb();
    case kAes256Cbc: return EVP_aes_256_cbc();
    case kAes256Ofb: return EVP_aes_256_ofb();
    case kAes256Cfb: return EVP_aes_256_cfb128();
    case kAes256Ctr: return EVP_aes_256_ctr();
    default: throw std::invalid_argument("no OpenSSL cipher for algorithm " + std::to_string(algorithm));
    }
}

Bytes evpCrypt(std::int32_t algorithm, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& data,
               bool padding) {
    const EVP_CIPHER* cipher = evpCipher(algorithm);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    Bytes out(data.size() + 64);
    int length = 0, tail = 0;
    // Sets only the cipher. The key follows in a second init, because a variable key length must
    // be known before the key is read.
    check(EVP_CipherInit_ex(ctx, cipher, nullptr, nullptr, nullptr, encrypt ? 1 : 0), "init");
    // RC4 takes keys of varying length. A fixed-size cipher reads its own key size from the
    // pointer, so the caller must supply that many bytes.
    if (EVP_CIPHER_get_flags(cipher) & EVP_CIPH_VARIABLE_LENGTH) {
        check(EVP_CIPHER_CTX_set_key_length(ctx, static_cast<int>(key.size())), "key length");
    }
    // The null cipher keeps the one chosen above. An empty IV is passed as null, which suits modes
    // such as ECB that have none.
    check(EVP_CipherInit_ex(ctx, nullptr, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0),
          "key");
    // With padding off, ECB and CBC data must be whole 16-byte blocks, or the final step fails.
    check(EVP_CIPHER_CTX_set_padding(ctx, padding ? 1 : 0), "padding");
    check(EVP_CipherUpdate(ctx, out.data(), &length, data.data(), static_cast<int>(data.size())), "update");
    // The result is kept so the context can be freed before check may throw. With padding, 20
    // bytes under AES-CBC give 16 from the update and 16 here, 32 in all.
    int final = EVP_CipherFinal_ex(ctx, out.data() + length, &tail);
    EVP_CIPHER_CTX_free(ctx);
    check(final, "final");
    out.resize(static_cast<std::size_t>(length + tail));
    return out;
}

Bytes evpCts(std::int32_t algorithm, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& data) {
    // A number that is neither the 128- nor the 192-bit algorithm is treated as the 256-bit one.
    const char* name = algorithm == kAes128Cts ? "AES-128-CBC-CTS" : algorithm == kAes192Cts ? "AES-192-CBC-CTS"
                                                                                             : "AES-256-CBC-CTS";
    // A fetched cipher is owned by the caller, unlike those from evpCipher, and is freed below.
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name, nullptr);
    if (cipher == nullptr) throw std::runtime_error(std::string("OpenSSL has no ") + name);
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // CS3 always swaps the last two blocks, even when the data is a whole number of blocks; the
    // other variants do not. The size of 0 below lets OpenSSL measure the string.
    char mode[] = "CS3";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("cts_mode", mode, 0), OSSL_PARAM_construct_end()};
    // Ciphertext stealing adds no padding, so the output is exactly as long as the input.
    Bytes out(data.size());
    int length = 0;
    int ok = EVP_CipherInit_ex2(ctx, cipher, key.data(), iv.data(), encrypt ? 1 : 0, params);
    if (ok == 1) ok = EVP_CipherUpdate(ctx, out.data(), &length, data.data(), static_cast<int>(data.size()));
    EVP_CIPHER_CTX_free(ctx);
    EVP_CIPHER_free(cipher);
    check(ok, "CTS");
    out.resize(static_cast<std::size_t>(length));
    return out;
}

// Encrypts each 16-byte block on its own under ECB. Padding is off, so 48 bytes in give 48 out,
// and the input must be whole blocks.
Bytes evpAesBlocks(const Bytes& key, const Bytes& blocks) {
    std::int32_t ecb = key.size() == 16 ? kAes128Ecb : key.size() == 24 ? kAes192Ecb : kAes256Ecb;
    return evpCrypt(ecb, true, key, {}, blocks, false);
}

Bytes referenceDigest(std::int32_t algorithm, const Bytes& data) {
    // Handled before any OpenSSL call, since nettle supplies this digest.
    if (algorithm == kMd2) {
        md2_ctx md2;
        md2_init(&md2);
        md2_update(&md2, data.size(), data.data());
        Bytes out(MD2_DIGEST_SIZE);
        md2_digest(&md2, out.size(), out.data());
        return out;
    }
    zel::test::loadOpensslProviders();
    const EVP_MD* md = nullptr;
    switch (algorithm) {
    // The null digest has an empty result, returned without asking OpenSSL.
    case kDigestNull: return {};
    case kMd4: md = EVP_md4(); break;
    case kMd5: md = EVP_md5(); break;
    case kSha1: md = EVP_sha1(); break;
    case kSha224: md = EVP_sha224(); break;
    case kSha256: md = EVP_sha256(); break;
    case kSha384: md = EVP_sha384(); break;
    case kSha512: md = EVP_sha512(); break;
    default: throw std::invalid_argument("no digest for algorithm " + std::to_string(algorithm));
    }
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    check(EVP_Digest(data.data(), data.size(), out.data(), &length, md, nullptr), "digest");
    out.resize(length);
    return out;
}

Bytes referenceHmac(std::int32_t algorithm, const Bytes& key, const Bytes& data) {
    const EVP_MD* md = nullptr;
    switch (algorithm) {
    case kHmacSha1: md = EVP_sha1(); break;
    case kHmacSha224: md = EVP_sha224(); break;
    case kHmacSha256: md = EVP_sha256(); break;
    case kHmacSha384: md = EVP_sha384(); break;
    case kHmacSha512: md = EVP_sha512(); break;
    case kHmacMd5: md = EVP_md5(); break;
    default: throw std::invalid_argument("no HMAC for algorithm " + std::to_string(algorithm));
    }
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned int length = 0;
    // An empty vector may give a null data pointer. The address of a real byte with length 0 keeps
    // an empty key from being taken for no key at all.
    static const std::uint8_t kNoKey = 0;
    if (HMAC(md, key.empty() ? &kNoKey : key.data(), static_cast<int>(key.size()), data.data(), data.size(),
             out.data(), &length) == nullptr) {
        throw std::runtime_error("OpenSSL refused the HMAC");
    }
    out.resize(length);
    return out;
}

Bytes evpWrap(bool wrap, const Bytes& key, const Bytes& data) {
    const EVP_CIPHER* cipher = key.size() == 16   ? EVP_aes_128_wrap()
                               : key.size() == 24 ? EVP_aes_192_wrap()
                                                  : EVP_aes_256_wrap();
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    // OpenSSL refuses wrap ciphers through this interface unless the flag is set, so it must come
    // before the init.
    EVP_CIPHER_CTX_set_flags(ctx, EVP_CIPHER_CTX_FLAG_WRAP_ALLOW);
    Bytes out(data.size() + 16);
    int length = 0, tail = 0;
    // The null IV selects the default initial value of RFC 3394. Each later step runs only if the
    // one before succeeded, so the context is freed in one place before check may throw.
    int ok = EVP_CipherInit_ex(ctx, cipher, nullptr, key.data(), nullptr, wrap ? 1 : 0);
    if (ok == 1) ok = EVP_CipherUpdate(ctx, out.data(), &length, data.data(), static_cast<int>(data.size()));
    if (ok == 1) ok = EVP_CipherFinal_ex(ctx, out.data() + length, &tail);
    EVP_CIPHER_CTX_free(ctx);
    check(ok, "key wrap");
    // Wrapping adds 8 bytes and unwrapping removes them: 32 becomes 40, and 40 becomes 32.
    out.resize(static_cast<std::size_t>(length + tail));
    return out;
}

}  // namespace ops_test
