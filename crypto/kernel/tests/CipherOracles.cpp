/*
 * Pairs the toolkit's block cipher records with outside implementations that can run the same
 * data. Each table row holds a cipher's records by mode and a function that builds OpenSSL's name
 * from a key length and mode; that name, with key, IV and data, goes to the EVP wrapper, which
 * returns the output or throws. RC2 in ECB can also go through nettle, which takes the effective
 * key bits apart from the key length.
 */
#include "CipherOracles.h"

#include "kernel/camellia/camellia.h"
#include "kernel/des/des.h"
#include "kernel/rc2/rc2.h"

#include "harness/OpensslProviders.h"

#include <nettle/arctwo.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <stdexcept>

namespace zel::test {

const char* plainModeName(PlainMode mode) {
    switch (mode) {
    case PlainMode::Ecb: return "ECB";
    case PlainMode::Cbc: return "CBC";
    case PlainMode::Cfb: return "CFB";
    case PlainMode::Ofb: return "OFB";
    }
    // Reached only by a value outside the four enumerators; the switch has no default.
    return "?";
}

const Z_CIPHER_METHOD* BlockCipher::record(PlainMode mode) const {
    switch (mode) {
    case PlainMode::Ecb: return ecb;
    case PlainMode::Cbc: return cbc;
    case PlainMode::Cfb: return cfb;
    case PlainMode::Ofb: return ofb;
    }
    return nullptr;
}

namespace {

std::string desName(std::size_t, PlainMode mode) { return std::string("DES-") + plainModeName(mode); }
std::string des3Name(std::size_t, PlainMode mode) {
    return mode == PlainMode::Ecb ? "DES-EDE3-ECB" : std::string("DES-EDE3-") + plainModeName(mode);
}
std::string camelliaName(std::size_t keyLength, PlainMode mode) {
    // OpenSSL names Camellia by key bits, so 24 bytes in CFB mode give "CAMELLIA-192-CFB".
    return "CAMELLIA-" + std::to_string(keyLength * 8) + "-" + plainModeName(mode);
}
std::string rc2Name(std::size_t, PlainMode mode) { return std::string("RC2-") + plainModeName(mode); }

}  // namespace

std::vector<BlockCipher> opensslComparableCiphers() {
    // OpenSSL's plain "CFB" and "OFB" names mean feedback of a whole block, which pairs them with
    // the 64-bit records for 8-byte blocks and the 128-bit ones for Camellia.
    return {
        {"DES", zi_method_des_ecb_c_small(), zi_method_des_cbc_c_small(), zi_method_des_cfb64_c_small(),
         zi_method_des_ofb64_c_small(), 8, {8}, desName},
        {"DES3", zi_method_des3_ecb_c_small(), zi_method_des3_cbc_c_small(), zi_method_des3_cfb64_c_small(),
         zi_method_des3_ofb64_c_small(), 8, {24}, des3Name},
        {"Camellia", zi_method_cam_ecb_c_tiny(), zi_method_cam_cbc_c_tiny(), zi_method_cam_cfb128_c_tiny(),
         zi_method_cam_ofb128_c_tiny(), 16, {16, 24, 32}, camelliaName},
        {"RC2", zi_method_rc2_ecb_c_small(), zi_method_rc2_cbc_c_small(), zi_method_rc2_cfb64_c_small(),
         zi_method_rc2_ofb64_c_small(), 8, {1, 5, 16, 33, 128}, rc2Name},
    };
}

Bytes opensslCipher(const std::string& name, const Bytes& key, const Bytes& iv, const Bytes& data, bool encrypt,
                    int rc2Bits) {
    zel::test::loadOpensslProviders();
    EVP_CIPHER* cipher = EVP_CIPHER_fetch(nullptr, name.c_str(), nullptr);
    if (cipher == nullptr) throw std::runtime_error("OpenSSL has no " + name);
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    Bytes out(data.size() + 32);
    int n = 0, total = 0;
    // The first init names only the cipher. Key length and RC2 bits must be set before the key
    // arrives in the second init, because the key schedule depends on both.
    bool ok = EVP_CipherInit_ex2(c, cipher, nullptr, nullptr, encrypt ? 1 : 0, nullptr) == 1 &&
              EVP_CIPHER_CTX_set_key_length(c, static_cast<int>(key.size())) == 1;
    if (ok && rc2Bits != 0) {
        unsigned bits = static_cast<unsigned>(rc2Bits);
        OSSL_PARAM params[] = {OSSL_PARAM_construct_uint(OSSL_CIPHER_PARAM_RC2_KEYBITS, &bits), OSSL_PARAM_END};
        ok = EVP_CIPHER_CTX_set_params(c, params) == 1;
    }
    ok = ok && EVP_CipherInit_ex2(c, nullptr, key.data(), iv.empty() ? nullptr : iv.data(), encrypt ? 1 : 0,
                                  nullptr) == 1 &&
         EVP_CIPHER_CTX_set_padding(c, 0) == 1 &&
         EVP_CipherUpdate(c, out.data(), &n, data.data(), static_cast<int>(data.size())) == 1;
    total = n;
    ok = ok && EVP_CipherFinal_ex(c, out.data() + total, &n) == 1;
    total += n;
    // Both objects are freed before the throw, so a failed run leaks neither.
    EVP_CIPHER_CTX_free(c);
    EVP_CIPHER_free(cipher);
    if (!ok) throw std::runtime_error("OpenSSL " + name + " failed");
    out.resize(static_cast<std::size_t>(total));
    return out;
}

Bytes nettleRc2Ecb(const Bytes& key, unsigned effectiveBits, const Bytes& data, bool encrypt) {
    arctwo_ctx ctx;
    // The effective bits limit the key's strength separately from its length, so they are passed
    // beside it.
    arctwo_set_key_ekb(&ctx, key.size(), key.data(), effectiveBits);
    Bytes out(data.size());
    if (encrypt) {
        arctwo_encrypt(&ctx, data.size(), out.data(), data.data());
    } else {
        arctwo_decrypt(&ctx, data.size(), out.data(), data.data());
    }
    return out;
}

}  // namespace zel::test
