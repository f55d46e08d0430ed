/*
 * Raw RSA through OpenSSL, plus the readers and doubles that feed the padding tests. A RawRsa
 * imports its key once in the constructor and keeps the EVP_PKEY; both of its operations then go
 * through rawOp, which turns OpenSSL's padding off so that the block reaches the modular
 * exponentiation as given. Setup problems are thrown as runtime_error, while ScriptedRandom
 * reports a failed draw by status, because the code under test calls it.
 */
#include "RsaPadOracle.h"

#include "harness/Process.h"
#include "kernel/tests/KernelTestSupport.h"
#include "harness/Vectors.h"

#include <openssl/core_names.h>
#include <openssl/param_build.h>
#include <openssl/rsa.h>

#include <cstdlib>
#include <cstring>
#include <sstream>
#include <stdexcept>

namespace zel::test {
namespace {

BIGNUM* toBn(const Bytes& bytes) { return BN_bin2bn(bytes.data(), static_cast<int>(bytes.size()), nullptr); }

// Runs one exponentiation with a context of its own, freed before the throw so that a refused
// block leaks nothing. The && chain stops at the first failing step.
Bytes rawOp(EVP_PKEY* pkey, const Bytes& block, bool publicOp, std::uint32_t k) {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(pkey, nullptr);
    if (ctx == nullptr) throw std::runtime_error("EVP_PKEY_CTX_new");
    const int init = publicOp ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx);
    Bytes out(k);
    std::size_t length = out.size();
    const int ok = init > 0 && EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_NO_PADDING) > 0 &&
                   (publicOp ? EVP_PKEY_encrypt(ctx, out.data(), &length, block.data(), block.size())
                             : EVP_PKEY_decrypt(ctx, out.data(), &length, block.data(), block.size())) > 0;
    EVP_PKEY_CTX_free(ctx);
    if (!ok) throw std::runtime_error("raw RSA refused the block");
    out.resize(length);
    // Restores leading zeros up to k bytes, so that results compare by position: an output of 126
    // bytes with k = 128 gets two zeros in front.
    Bytes padded(k - out.size(), 0);
    padded.insert(padded.end(), out.begin(), out.end());
    return padded;
}

}  // namespace

RawRsa::RawRsa(const Bytes& n, const Bytes& e, const Bytes& d) {
    OSSL_PARAM_BLD* bld = OSSL_PARAM_BLD_new();
    BIGNUM* bn = toBn(n);
    BIGNUM* be = toBn(e);
    BIGNUM* bd = d.empty() ? nullptr : toBn(d);
    // The builder holds on to the BIGNUM pointers until OSSL_PARAM_BLD_to_param, so the numbers
    // may be freed only after that call.
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_N, bn);
    OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_E, be);
    if (bd != nullptr) OSSL_PARAM_BLD_push_BN(bld, OSSL_PKEY_PARAM_RSA_D, bd);
    OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(bld);
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
    const int ok = ctx != nullptr && EVP_PKEY_fromdata_init(ctx) > 0 &&
                   EVP_PKEY_fromdata(ctx, &m_pkey, bd != nullptr ? EVP_PKEY_KEYPAIR : EVP_PKEY_PUBLIC_KEY, params) > 0;
    EVP_PKEY_CTX_free(ctx);
    OSSL_PARAM_free(params);
    OSSL_PARAM_BLD_free(bld);
    // Read before bn is freed. A 1025-bit modulus gives k = 129 and 1 top bit; a 1024-bit one
    // gives k = 128 and 8.
    const int bits = BN_num_bits(bn);
    BN_free(bn);
    BN_free(be);
    BN_clear_free(bd);
    if (!ok) throw std::runtime_error("OpenSSL refused the key");
    m_k = static_cast<std::uint32_t>((bits + 7) / 8);
    m_topBits = static_cast<std::uint32_t>(bits - 8 * (static_cast<int>(m_k) - 1));
}

RawRsa::~RawRsa() { EVP_PKEY_free(m_pkey); }

Bytes RawRsa::publicOp(const Bytes& block) const { return rawOp(m_pkey, block, true, m_k); }
Bytes RawRsa::privateOp(const Bytes& block) const { return rawOp(m_pkey, block, false, m_k); }

std::vector<RsaExample> loadRsaExamples(const std::string& relativePath) {
    const char* source = std::getenv("ZEL_SOURCE_DIR");
    if (source == nullptr) throw std::runtime_error("ZEL_SOURCE_DIR is not set");
    const std::string script = std::string(source) + "/crypto/kernel/pk/padding/tests/rsa_example_vectors.py";
    const std::string file = (vectorsRoot() / "asymmetric/RSA" / relativePath).string();
    const ProcessResult run = runProcess({kSystemPython, script, file});
    if (run.exitCode != 0) throw std::runtime_error("example reader failed: " + run.err);
    std::vector<RsaExample> examples;
    std::istringstream lines(run.out);
    std::string n, e, d, m, s, r;
    // The fields are split on whitespace, so an empty one has to arrive as "-"; a blank would
    // shift every field after it.
    auto hex = [](const std::string& text) { return text == "-" ? Bytes{} : fromHex(text); };
    while (lines >> n >> e >> d >> m >> s >> r) {
        examples.push_back({hex(n), hex(e), hex(d), hex(m), hex(s), hex(r)});
    }
    // An empty result is an error, since a test looping over no examples would pass without
    // checking anything.
    if (examples.empty()) throw std::runtime_error("no example in " + relativePath);
    return examples;
}

DigestHolder::DigestHolder(const Z_DIGEST_METHOD* method) {
    // One static memory object serves every holder, so it outlives the contexts made inside test
    // bodies.
    static TestMem mem;
    if (zi_digest_ctx_new(m_ctx.out(), method, mem.get()) != ZI_ST_OK) throw std::runtime_error("digest context");
}

ZiStatus ScriptedRandom::fill(void* self, std::uint8_t* out, std::uint32_t length) {
    auto* random = static_cast<ScriptedRandom*>(self);
    // m_used never passes the size, so the subtraction cannot wrap. With 128 bytes given and 100
    // used, a draw of 29 fails and consumes nothing.
    if (random->m_bytes.size() - random->m_used < length) return ZI_ST_FAILED;
    std::memcpy(out, random->m_bytes.data() + random->m_used, length);
    random->m_used += length;
    return ZI_ST_OK;
}

}  // namespace zel::test
