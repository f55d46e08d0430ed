/*
 * Runs ciphers through OpenSSL's EVP interface and returns what they produce, with GCM and CCM
 * tags kept apart from the ciphertext. Each operation fetches its cipher by name, makes a fresh
 * context, selects the cipher, sets the lengths, and only then gives the key and IV, feeds the
 * data and finishes. Nothing carries over from one message to the next. A refused step throws, and
 * the owner types release the cipher and context on that path too.
 */
#include "AeadOracle.h"

#include "harness/OpensslProviders.h"
#include "harness/OpensslOwner.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <memory>
#include <stdexcept>

namespace ops_test {

namespace {

using Cipher = zel::test::OpensslOwner<EVP_CIPHER, EVP_CIPHER_free>;
using Context = zel::test::OpensslOwner<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;

Cipher fetch(const std::string& name) {
    zel::test::loadOpensslProviders();
    // The lookup goes by name among the loaded providers, so loading them has to come first.
    Cipher cipher(EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr));
    if (cipher == nullptr) throw std::runtime_error("OpenSSL has no " + name);
    return cipher;
}

void check(int ok, const std::string& what) {
    // EVP calls report failure as 0 or as a negative number, so anything but 1 counts as refusal.
    if (ok != 1) throw std::runtime_error("OpenSSL refused: " + what);
}

// EVP takes lengths as int, so an input has to stay within INT_MAX bytes.
int length(const Bytes& bytes) { return static_cast<int>(bytes.size()); }

// Somewhere to point at for an empty input.
const unsigned char* bytesOf(const Bytes& bytes) {
    static const unsigned char kNothing = 0;
    // An empty vector may give a null data(), and EVP update calls can read a null input as a
    // special request rather than as no data.
    return bytes.empty() ? &kNothing : bytes.data();
}

}  // namespace

Sealed evpGcmSeal(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& aad, const Bytes& plain) {
    Cipher cipher = fetch(name);
    Context ctx(EVP_CIPHER_CTX_new());
    check(EVP_EncryptInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, nullptr), name);
    // The IV length must be set between choosing the cipher and giving the IV, because the next
    // init reads that many bytes from iv.
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_IVLEN, length(iv), nullptr), "GCM IV length");
    check(EVP_EncryptInit_ex2(ctx.get(), nullptr, key.data(), iv.data(), nullptr), "GCM key");
    int n = 0;
    // A null output marks the input as AAD, which has to go in before any plaintext.
    if (!aad.empty()) check(EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), length(aad)), "GCM AAD");
    Sealed sealed{Bytes(plain.size() + 16), Bytes(16)};
    check(EVP_EncryptUpdate(ctx.get(), sealed.ciphertext.data(), &n, bytesOf(plain), length(plain)), "GCM data");
    int tail = 0;
    check(EVP_EncryptFinal_ex(ctx.get(), sealed.ciphertext.data() + n, &tail), "GCM final");
    // GCM adds no padding, so the spare 16 bytes go: a 20-byte plaintext gets a 36-byte buffer, n
    // is 20, tail is 0, and 20 bytes remain.
    sealed.ciphertext.resize(static_cast<std::size_t>(n + tail));
    // The tag exists only once the final call has succeeded.
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, 16, sealed.tag.data()), "GCM tag");
    return sealed;
}

Sealed evpCcmSeal(const std::string& name, const Bytes& key, const Bytes& nonce, std::size_t tagLength,
                  const Bytes& aad, const Bytes& plain) {
    Cipher cipher = fetch(name);
    Context ctx(EVP_CIPHER_CTX_new());
    check(EVP_EncryptInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, nullptr), name);
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_CCM_SET_IVLEN, length(nonce), nullptr), "CCM nonce length");
    // The null pointer sets only the tag length. It has to precede the key and nonce, since CCM
    // mixes the tag length into its first authenticated block.
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_CCM_SET_TAG, static_cast<int>(tagLength), nullptr), "CCM M");
    check(EVP_EncryptInit_ex2(ctx.get(), nullptr, key.data(), nonce.data(), nullptr), "CCM key");
    int n = 0;
    // CCM takes the payload length first and the payload in one call.
    check(EVP_EncryptUpdate(ctx.get(), nullptr, &n, nullptr, length(plain)), "CCM length");
    if (!aad.empty()) check(EVP_EncryptUpdate(ctx.get(), nullptr, &n, aad.data(), length(aad)), "CCM AAD");
    Sealed sealed{Bytes(plain.size() + 16), Bytes(tagLength)};
    check(EVP_EncryptUpdate(ctx.get(), sealed.ciphertext.data(), &n, bytesOf(plain), length(plain)), "CCM data");
    int tail = 0;
    check(EVP_EncryptFinal_ex(ctx.get(), sealed.ciphertext.data() + n, &tail), "CCM final");
    sealed.ciphertext.resize(static_cast<std::size_t>(n + tail));
    check(EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_CCM_GET_TAG, static_cast<int>(tagLength), sealed.tag.data()),
          "CCM tag");
    return sealed;
}

Bytes evpXtsUnit(const std::string& name, bool encrypt, const Bytes& key, const Bytes& tweak, const Bytes& unit) {
    // XTS keeps the length of its unit, so padding is off, and the tweak takes the place of the
    // IV.
    return evpByName(name, encrypt, key, tweak, unit, false);
}

Bytes evpByName(const std::string& name, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& data,
                bool padding, unsigned rc2Bits) {
    Cipher cipher = fetch(name);
    Context ctx(EVP_CIPHER_CTX_new());
    const int way = encrypt ? 1 : 0;
    check(EVP_CipherInit_ex2(ctx.get(), cipher.get(), nullptr, nullptr, way, nullptr), name);
    // A fetched cipher does not show its variable key length in its flags: a key of another
    // length than the default is announced, and refused by a cipher of fixed length.
    if (EVP_CIPHER_CTX_get_key_length(ctx.get()) != length(key)) {
        check(EVP_CIPHER_CTX_set_key_length(ctx.get(), length(key)), name + " key length");
    }
    if (rc2Bits != 0) {
        // The effective key bits shape the RC2 key schedule, so they are set before the key; 0
        // leaves the cipher's own setting.
        OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_RC2_KEYBITS, &rc2Bits), OSSL_PARAM_END};
        check(EVP_CIPHER_CTX_set_params(ctx.get(), params), name + " effective bits");
    }
    // The null cipher keeps the one chosen above, and a null IV serves modes that take none.
    check(EVP_CipherInit_ex2(ctx.get(), nullptr, key.data(), iv.empty() ? nullptr : iv.data(), way, nullptr),
          name + " key");
    check(EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0), name + " padding");
    // The spare bytes hold a padding block: 16 bytes under padded AES-CBC give n = 16 and tail =
    // 16, so 32 of the 80 bytes are kept.
    Bytes out(data.size() + 64);
    int n = 0, tail = 0;
    check(EVP_CipherUpdate(ctx.get(), out.data(), &n, bytesOf(data), length(data)), name + " update");
    check(EVP_CipherFinal_ex(ctx.get(), out.data() + n, &tail), name + " final");
    out.resize(static_cast<std::size_t>(n + tail));
    return out;
}

}  // namespace ops_test
