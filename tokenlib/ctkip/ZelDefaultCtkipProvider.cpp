#include "ctkip/ZelDefaultCtkipProvider.h"

#include "ZEL/Crypto/CryptoExceptions.h"
#include "ZEL/Crypto/CryptoFunctions.h"
#include "ZEL/SecretMemory.h"
#include "ctkip/AES.h"
#include "ctkip/OMAC.h"
#include "ctkip/ZelDefaultTokenImportData.h"

#include <cstdint>
#include <string_view>

namespace ZEL::Tavolix::CTKIP {

namespace {

using Crypto::Bytes;

constexpr std::size_t kNonceBytes = 16;
constexpr std::size_t kBlockBytes = 16;  // one AES block: every derived value here
constexpr int kAes128Bits = 128;
constexpr int kEncryptOnly = 1;
constexpr std::size_t kSeedDrawBytes = 80;
constexpr std::uint32_t kFirstBlock = 1;
constexpr int kStandardFlag = 0;
constexpr std::string_view kKeyLabel = "Key generation";
constexpr std::string_view kMacLabel = "MAC 2 Computation";

// Empties a secret vector; its old buffer is wiped as it is released.
void forget(Bytes& bytes) { Bytes().swap(bytes); }

void append(Bytes& to, const unsigned char* data, std::size_t length) { to.insert(to.end(), data, data + length); }

void append(Bytes& to, std::string_view text) {
    append(to, reinterpret_cast<const unsigned char*>(text.data()), text.size());
}

Bytes bytesOf(const ZtpString<unsigned char>& text) {
    Bytes bytes;
    if (text.data() != nullptr) append(bytes, text.data(), text.length());
    return bytes;
}

// F(key, s, i) of the CT-KIP pseudo-random function for a single block: the OMAC1 tag of
// s || i under the first 16 bytes of `key` as an AES-128 key. Empty for a shorter key.
Bytes prfBlock(const Bytes& key, const Bytes& s, std::uint32_t i) {
    if (key.size() < kBlockBytes) return {};
    Bytes input(s);
    for (int shift = 24; shift >= 0; shift -= 8) input.push_back(static_cast<std::uint8_t>(i >> shift));
    AES aes;
    aes.setKey(key.data(), kAes128Bits, kEncryptOnly);
    OMAC omac;
    omac.init(&aes);
    omac.update(input.data(), static_cast<unsigned int>(input.size()));
    Bytes tag(kBlockBytes);
    omac.final(tag.data());
    return tag;
}

// A generator of its own for the nonce, seeded from the process-wide one; null when either
// cannot be had.
std::shared_ptr<Crypto::SecureRandom> nonceGenerator() {
    try {
        const std::shared_ptr<Crypto::SecureRandom> shared = Crypto::getSharedSecureRandom();
        if (!shared) return nullptr;
        Bytes seed(kSeedDrawBytes);
        if (shared->nextBytes(seed) != 0) return nullptr;
        return Crypto::makeSecureRandom(seed);
    } catch (const Crypto::CryptoFactoryException&) {
        return nullptr;
    }
}

}  // namespace

ZelDefaultCtkipProvider::~ZelDefaultCtkipProvider() {
    forget(m_clientNonce);
    forget(m_tokenKey);
    forget(m_serverKey);
}

int ZelDefaultCtkipProvider::encryptNonce(const ZtpString<unsigned char>& serverKey,
                                          ZtpString<unsigned char>& encryptedNonce,
                                          const ZtpString<unsigned char>& /*extra*/) {
    const std::shared_ptr<Crypto::SecureRandom> generator = nonceGenerator();
    if (!generator) return kFailed;
    m_clientNonce.assign(kNonceBytes, 0);
    if (generator->nextBytes(m_clientNonce) != 0) return kFailed;
    m_serverKey = bytesOf(serverKey);
    Bytes ciphertext;
    try {
        if (!Crypto::rsaEncryptOaep(m_serverKey, m_clientNonce, ciphertext)) return kFailed;
    } catch (const Crypto::CryptoFactoryException&) {
        return kFailed;  // a server key the RSA road does not take
    }
    encryptedNonce = ZtpString<unsigned char>(ciphertext.data(), static_cast<unsigned>(ciphertext.size()));
    return 0;
}

int ZelDefaultCtkipProvider::deriveKeyAndVerify(int /*flag*/, const ZtpString<unsigned char>& /*serverNonce*/,
                                                const ZtpString<unsigned char>& /*serverMac*/,
                                                ZelTokenData* /*tokenData*/, ZtpString<unsigned char>& /*result*/) {
    return kFailed;
}

void ZelDefaultCtkipProvider::deriveTokenKey(int flag, const Bytes& serverNonce) {
    forget(m_tokenKey);
    if (flag != kStandardFlag) return;
    Bytes modulus;
    Bytes exponent;
    try {
        if (!Crypto::getModulusAndExponent(m_serverKey, modulus, exponent)) return;
    } catch (const Crypto::CryptoFactoryException&) {
        return;
    }
    // Unsigned big-endian octets without leading zeros, however the key carried them.
    std::size_t first = 0;
    while (first < modulus.size() && modulus[first] == 0) ++first;
    Bytes s;
    append(s, modulus.data() + first, modulus.size() - first);
    append(s, kKeyLabel);
    append(s, serverNonce.data(), serverNonce.size());
    m_tokenKey = prfBlock(m_clientNonce, s, kFirstBlock);
}

Bytes ZelDefaultCtkipProvider::computeMac(int flag) const {
    if (flag != kStandardFlag) return {};
    Bytes s;
    append(s, kMacLabel);
    append(s, m_clientNonce.data(), m_clientNonce.size());
    return prfBlock(m_tokenKey, s, kFirstBlock);
}

int ZelDefaultCtkipProvider::generateToken(int flag, const ZtpString<unsigned char>& serverMac,
                                           const ZtpString<unsigned char>& serverNonce, ZelTokenData* tokenData,
                                           std::shared_ptr<ZelTokenImportData>& importData) {
    deriveTokenKey(flag, bytesOf(serverNonce));
    if (m_tokenKey.empty()) return kFailed;
    const Bytes mac = computeMac(flag);
    if (mac.empty()) return kFailed;
    const Bytes received = bytesOf(serverMac);
    // The server's MAC answers for the activation code: compared in constant time.
    if (!ZEL::constantTimeEqual(mac, received)) return kMacMismatch;
    if (tokenData == nullptr) return kFailed;
    importData = std::make_shared<ZelDefaultTokenImportData>(
        *tokenData, ZtpString<unsigned char>(m_tokenKey.data(), static_cast<unsigned>(m_tokenKey.size())));
    return 0;
}

}  // namespace ZEL::Tavolix::CTKIP
