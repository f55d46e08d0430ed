#pragma once

// A token: its attributes, its seed kept masked, and the crypto checksum the token databases
// keep with it. It answers the plug-in interface's import operations, so it can be handed to
// a provider's addToken.

#include "engine/tokens/TokenAttributes.h"
#include "plugin/TokenData.h"
#include "plugin/ZtpSecureBuffer.h"
#include "plugin/ZtpString.h"

#include <memory>

namespace ZEL::Tavolix {

class Token : public ZelTokenImportData {
public:
    Token();
    ~Token() override;

    // A new token from a plug-in's import data: its attributes, its seed, no checksum.
    static std::shared_ptr<Token> fromImportData(const ZelTokenImportData& source);

    ZtpBytes serialNumber() const override { return attrs().serialNumber(); }
    int interval() const override { return attrs().interval(); }
    int digits() const override { return attrs().digits(); }
    bool pinRequired() const override { return attrs().pinRequired(); }
    ZtpBytes url() const override { return attrs().url(); }
    ZtpBytes userId() const override { return attrs().userId(); }
    ZtpBytes firstName() const override { return attrs().firstName(); }
    ZtpBytes lastName() const override { return attrs().lastName(); }
    ZtpBytes label() const override { return attrs().label(); }
    ZtpCompactDate deathDate() const override { return attrs().deathDate(); }
    OtpAlgorithmType algorithm() const override { return attrs().algorithm(); }
    std::int32_t eventCount() const override { return attrs().eventCount(); }
    bool fobStyle() const override { return attrs().fobStyle(); }
    ZtpBytes iconData() const override { return attrs().iconData(); }
    int iconType() const override { return attrs().iconType(); }
    ZtpCompactDate birthDate() const override { return attrs().birthDate(); }
    ZtpBytes extendedAttributes() const override { return attrs().extendedAttributes(); }

    // The seed in the clear, zero-extended to a multiple of 16 bytes as the masked buffer
    // stores it; the caller wipes it.
    ZtpBytes seed() const override;

    // May be empty after setAttributes with an empty pointer; the data operations then
    // answer empty values.
    std::shared_ptr<TokenAttributes> attributes() const { return m_attributes; }
    void setAttributes(std::shared_ptr<TokenAttributes> attributes) { m_attributes = std::move(attributes); }

    // Masks a copy of the bytes as the new seed; the old seed's memory is wiped.
    void setSeed(const ZtpBytes& seed);

    bool hasCryptoChecksum() const { return m_hasCryptoChecksum; }
    void setHasCryptoChecksum(bool value) { m_hasCryptoChecksum = value; }
    ZtpBytes cryptoChecksum() const { return m_cryptoChecksum; }
    void setCryptoChecksum(const ZtpBytes& value) { m_cryptoChecksum = value; }

private:
    const TokenAttributes& attrs() const;

    std::shared_ptr<TokenAttributes> m_attributes;
    mutable ZtpSecureBuffer<unsigned char> m_seed;  // unmasked for a moment while read
    bool m_hasCryptoChecksum = false;
    ZtpBytes m_cryptoChecksum;
};

}  // namespace ZEL::Tavolix
