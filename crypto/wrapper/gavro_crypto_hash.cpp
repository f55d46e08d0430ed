/*
 * Computes a digest over an optional stored prefix followed by the caller's input. The constructor
 * looks the id up in a table, creates the toolkit digest object and initialises it, so an instance
 * stays with one algorithm. A prefix set with setPrefix goes in front of the input of later digest
 * calls until it is replaced.
 */
#include "ZEL/Crypto/Gavro_CryptoHash.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "z_cr.h"
#include "wrapper/toolkit_ids.h"
#include "ZEL/SecretMemory.h"

#include <cstring>
#include <limits>

namespace ZEL::Crypto {
namespace {

struct DigestChoice {
    int id;
    std::uint32_t length;
    std::int32_t algorithm;
};

// Lengths are in bytes and size the result buffer, so SHA-256 has 256 / 8 = 32.
constexpr DigestChoice kDigests[] = {
    {CRYPTO_SHA1, 20, detail::kAlgSha1},
    {CRYPTO_SHA256, 32, detail::kAlgSha256},
    {CRYPTO_SHA512, 64, detail::kAlgSha512},
    {CRYPTO_MD5, 16, detail::kAlgMd5},
};

// The reference points into the static table and stays valid; an id without an entry throws.
const DigestChoice& choose(int id) {
    for (const DigestChoice& choice : kDigests) {
        if (choice.id == id) return choice;
    }
    throw CryptoFactoryException();
}

}  // namespace

std::shared_ptr<CryptoHash> Gavro_CryptoHash::create(int id) { return std::make_shared<Gavro_CryptoHash>(id); }

Gavro_CryptoHash::Gavro_CryptoHash(int id) {
    const DigestChoice& choice = choose(id);
    m_length = choice.length;
    // A throw frees the digest object through its owner, as the members go.
    if (Z_CR_new(cryptoContext(), Z_CR_KIND_DIGEST, choice.algorithm, 0, m_digest.out()) != 0) {
        throw CryptoFactoryException();
    }
    if (Z_CR_digest_init(m_digest.get()) != 0) throw CryptoFactoryException();
}

// Here, where the digest object's free function is declared.
Gavro_CryptoHash::~Gavro_CryptoHash() = default;

int Gavro_CryptoHash::digest(const Bytes& input, Bytes& output) {
    // Subtracting avoids overflow in the sum, and setPrefix keeps the prefix within 32 bits so the
    // subtraction cannot wrap. A 16-byte prefix leaves room for 4294967279 input bytes.
    if (input.size() > std::numeric_limits<std::uint32_t>::max() - m_prefix.size()) return CRYPTO_FAILED;
    std::size_t total = m_prefix.size() + input.size();
    // With neither prefix nor input the call fails instead of returning the digest of an empty
    // message.
    if (total == 0) return CRYPTO_FAILED;
    output.resize(m_length);
    // The prefix is a secret key: the joined message is wiped with the result.
    SecretBytes work(m_prefix);
    work.insert(work.end(), input.begin(), input.end());
    SecretBytes result(m_length);
    std::uint32_t length = m_length;
    if (Z_CR_digest(m_digest.get(), work.data(), static_cast<std::uint32_t>(total), result.data(), &length) != 0 ||
        length > m_length) {
        return CRYPTO_FAILED;
    }
    output.assign(result.data(), result.data() + length);
    return CRYPTO_OK;
}

void Gavro_CryptoHash::setPrefix(const Bytes& bytes) {
    if (bytes.empty() || bytes.size() > std::numeric_limits<std::uint32_t>::max()) {
        m_prefix = SecretBytes();
        return;
    }
    m_prefix.assign(bytes.begin(), bytes.end());
}

void Gavro_CryptoHash::wipePrefix() { secureWipe(m_prefix.data(), m_prefix.size()); }

void Gavro_CryptoHash::noOperation() {}

}  // namespace ZEL::Crypto
