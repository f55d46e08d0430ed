#pragma once

// What the padding tests share: the raw RSA operations of OpenSSL's libcrypto on a key given
// by its numbers (the padding blocks are checked through them, so no number code of ours
// stands between a block and the published result), the example files of the vectors
// package, digest contexts over the kernel's records and a scripted random.

#include "harness/Bytes.h"
#include "kernel/digest.h"
#include "kernel/pk/padding/rsa_pad.h"

#include <openssl/evp.h>

#include <memory>
#include <string>
#include <vector>

namespace zel::test {

class RawRsa {
public:
    // n, e, d as big-endian bytes; d may be empty for a public key.
    RawRsa(const Bytes& n, const Bytes& e, const Bytes& d);
    ~RawRsa();
    RawRsa(const RawRsa&) = delete;
    RawRsa& operator=(const RawRsa&) = delete;

    std::uint32_t k() const { return m_k; }
    std::uint32_t topBits() const { return m_topBits; }
    // x^e mod n and x^d mod n of a k-byte block, as k bytes.
    Bytes publicOp(const Bytes& block) const;
    Bytes privateOp(const Bytes& block) const;
    EVP_PKEY* pkey() const { return m_pkey; }

private:
    EVP_PKEY* m_pkey = nullptr;
    std::uint32_t m_k = 0;
    std::uint32_t m_topBits = 0;
};

// One example of the PKCS #1 example files: key numbers, message, seed or salt, result.
struct RsaExample {
    Bytes n, e, d, message, seedOrSalt, result;
};
// Reads files below the vectors package's asymmetric/RSA folder.
std::vector<RsaExample> loadRsaExamples(const std::string& relativePath);

// A digest context over a kernel record, freed with the holder.
class DigestHolder {
public:
    explicit DigestHolder(const Z_DIGEST_METHOD* method);
    DigestHolder(const DigestHolder&) = delete;
    DigestHolder& operator=(const DigestHolder&) = delete;
    Z_DIGEST_CTX* get() const { return m_ctx.get(); }

private:
    ZEL::UniquePtr<Z_DIGEST_CTX> m_ctx;
};

// Hands out the given bytes in order; asking past them fails the draw.
class ScriptedRandom {
public:
    explicit ScriptedRandom(Bytes bytes) : m_bytes(std::move(bytes)) {}
    const ZI_RSA_PAD_RANDOM* source() { return &m_source; }
    std::size_t used() const { return m_used; }

private:
    static ZiStatus fill(void* self, std::uint8_t* out, std::uint32_t length);
    Bytes m_bytes;
    std::size_t m_used = 0;
    ZI_RSA_PAD_RANDOM m_source{fill, this};
};

}  // namespace zel::test
