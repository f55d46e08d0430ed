#pragma once

// OpenSSL's libcrypto (nettle for MD2) as the oracle of the operation-object tests: the
// same cipher, digest, HMAC and key wrap on the same input, by the toolkit's algorithm id.

#include "harness/Bytes.h"

#include <openssl/evp.h>

#include <cstdint>

namespace ops_test {

using zel::test::Bytes;

// Named ids of the algorithms the tests run.
enum : std::int32_t {
    kCipherNull = 41001,
    kRc4 = 5,
    kRc4With40BitKey = 97,
    kAes128Ecb = 141, kAes128Cbc = 142, kAes128Ofb = 143, kAes128Cfb = 144, kAes128Ctr = 198,
    kAes192Ecb = 145, kAes192Cbc = 146, kAes192Ofb = 147, kAes192Cfb = 148, kAes192Ctr = 199,
    kAes256Ecb = 149, kAes256Cbc = 150, kAes256Ofb = 151, kAes256Cfb = 152, kAes256Ctr = 200,
    kAes128Cts = 20004, kAes192Cts = 20005, kAes256Cts = 20006,
    kDigestNull = 50001, kMd2 = 3, kMd4 = 9, kMd5 = 4,
    kSha1 = 64, kSha224 = 165, kSha256 = 162, kSha384 = 163, kSha512 = 164,
    kHmacSha1 = 50100, kHmacSha224 = 50101, kHmacSha256 = 50102, kHmacSha384 = 50103, kHmacSha512 = 50104,
    kHmacMd5 = 50105,
    kAes128Wrap = 230, kAes192Wrap = 231, kAes256Wrap = 232,
};

// The cipher of an algorithm id (RC4 and the 40-bit RC4 from the legacy provider).
const EVP_CIPHER* evpCipher(std::int32_t algorithm);
// The whole message through OpenSSL's EVP cipher, with or without PKCS #5 padding.
Bytes evpCrypt(std::int32_t algorithm, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& data,
               bool padding);
// AES-CBC with ciphertext stealing in its CS3 form.
Bytes evpCts(std::int32_t algorithm, bool encrypt, const Bytes& key, const Bytes& iv, const Bytes& data);
// Raw AES blocks (ECB without padding) under the key of the given size.
Bytes evpAesBlocks(const Bytes& key, const Bytes& blocks);

// Digest and HMAC by algorithm id (MD2 through nettle; MD4 from the legacy provider).
Bytes referenceDigest(std::int32_t algorithm, const Bytes& data);
Bytes referenceHmac(std::int32_t algorithm, const Bytes& key, const Bytes& data);

// RFC 3394 key wrap through OpenSSL.
Bytes evpWrap(bool wrap, const Bytes& key, const Bytes& data);

}  // namespace ops_test
