#pragma once

// The software tokens' CT-KIP cryptography: a 16-byte client nonce RC enciphered with
// RSAES-OAEP under the server's key, then the token key K_TOKEN and the server's MAC by the
// single-block CT-KIP pseudo-random function over AES-128 and OMAC1:
//   K_TOKEN = F(RC, modulus || "Key generation" || RS, 1)
//   MAC     = F(K_TOKEN, "MAC 2 Computation" || RC, 1)
// where F(k, s, i) is the OMAC1 tag of s || i (4 bytes, big-endian) under k. The modulus comes
// before the label, unlike RFC 4758's order: the servers this client meets derive it so.
// One provider serves one exchange on one thread; its nonce, key and server key are wiped
// when it goes.

#include "ZEL/Crypto/CryptoObjects.h"
#include "plugin/CtkipProvider.h"

#include <memory>

namespace ZEL::Tavolix::CTKIP {

class ZelDefaultCtkipProvider : public IZelCtkipProvider {
public:
    // Results of this provider's operations besides 0.
    static constexpr int kFailed = 1;
    static constexpr int kMacMismatch = 6;

    ZelDefaultCtkipProvider() = default;
    // Zero-fills the client nonce, the token key and the server key, in that order.
    ~ZelDefaultCtkipProvider() override;
    ZelDefaultCtkipProvider(const ZelDefaultCtkipProvider&) = delete;
    ZelDefaultCtkipProvider& operator=(const ZelDefaultCtkipProvider&) = delete;

    // 0, or 1 when no generator can be made, drawing fails or the RSA encryption refuses the
    // key. The ciphertext is as long as the server's modulus.
    [[nodiscard]] int encryptNonce(const ZtpString<unsigned char>& serverKey, ZtpString<unsigned char>& encryptedNonce,
                                   const ZtpString<unsigned char>& extra) override;
    // Not this provider's road: always 1.
    [[nodiscard]] int deriveKeyAndVerify(int flag, const ZtpString<unsigned char>& serverNonce,
                                         const ZtpString<unsigned char>& serverMac, ZelTokenData* tokenData,
                                         ZtpString<unsigned char>& result) override;
    int reservedQuery3() override { return 1; }

    // Derives K_TOKEN from the server nonce, checks the server's MAC and, when it matches,
    // makes the new token's import data (the attributes of `tokenData`, K_TOKEN as its seed).
    // 0; 1 when the key or MAC cannot be computed (no nonce yet, a key without a modulus, a
    // flag other than 0); 6 when the MAC differs, `importData` then left as it was.
    [[nodiscard]] int generateToken(int flag, const ZtpString<unsigned char>& serverMac,
                                    const ZtpString<unsigned char>& serverNonce, ZelTokenData* tokenData,
                                    std::shared_ptr<ZelTokenImportData>& importData);

private:
    void deriveTokenKey(int flag, const Crypto::Bytes& serverNonce);
    Crypto::Bytes computeMac(int flag) const;

    Crypto::Bytes m_clientNonce;
    Crypto::Bytes m_serverKey;
    Crypto::Bytes m_tokenKey;
};

}  // namespace ZEL::Tavolix::CTKIP
