#pragma once

// The cryptography of one four-pass CT-KIP exchange, as a device may supply it: the client
// nonce enciphered under the server's key, and the token key derived and checked against the
// server's MAC. A device plug-in's provider context implements it for a device that keeps its
// own keys; the software tokens use the library's default provider. Every result is 0 for
// success, else a code.

#include "plugin/TokenData.h"
#include "plugin/ZtpString.h"

#include <cstdint>

namespace ZEL::Tavolix::CTKIP {

class IZelCtkipProvider {
public:
    // A plug-in hands its provider out as a bare pointer (its provider context), and a pointer
    // to anything else must be told apart before any call is made through it: every provider
    // carries this mark in the word right after its table pointer.
    static constexpr std::uint64_t kProviderMark = 0x56525050494b5443ULL;  // the bytes "CTKIPPRV"
    static constexpr std::size_t kProviderMarkOffset = sizeof(void*);

    virtual ~IZelCtkipProvider() = default;

    // Nothing in the system asks these; their answers are fixed.
    virtual int reservedQuery1() { return 3; }
    virtual int reservedQuery2() { return 3; }

    // Makes the client nonce and enciphers it under `serverKey` (an encoded RSA public key)
    // into `encryptedNonce`. `extra` is for providers of other kinds.
    [[nodiscard]] virtual int encryptNonce(const ZtpString<unsigned char>& serverKey,
                                           ZtpString<unsigned char>& encryptedNonce,
                                           const ZtpString<unsigned char>& extra) = 0;

    // The key derivation and MAC check of the exchange's end, done by a provider of another
    // kind; on 0 the new token's serial number is read from `tokenData`.
    [[nodiscard]] virtual int deriveKeyAndVerify(int flag, const ZtpString<unsigned char>& serverNonce,
                                                 const ZtpString<unsigned char>& serverMac, ZelTokenData* tokenData,
                                                 ZtpString<unsigned char>& result) = 0;

    virtual int reservedQuery3() = 0;

    std::uint64_t providerMark() const { return m_providerMark; }

private:
    std::uint64_t m_providerMark = kProviderMark;
};

}  // namespace ZEL::Tavolix::CTKIP
