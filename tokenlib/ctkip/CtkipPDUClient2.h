#pragma once

// ClientNonce: the client nonce enciphered under the server's key, with the ServerHello's
// session, version and extension Data echoed back byte for byte.

#include "ctkip/CtkipPDU.h"

#include "ZEL/SecretMemory.h"

#include <string>
#include <vector>

namespace ZEL::Tavolix::CTKIP {

class CtkipPDUClient2 : public CtkipPDU {
public:
    CtkipPDUClient2(std::string sessionId, std::string version, ZEL::SecretBytes encryptedNonce,
                    std::vector<std::string> extensionData);

    int messageIndex() const override { return 2; }
    // The ClientNonce text with its XML declaration; only the first extension Data entry
    // is written (none: an empty Data element).
    virtual std::string write() const;
    virtual std::string base64Text() const { return ctkipMessageBase64(write()); }

    std::string sessionId() const { return m_sessionId; }
    std::string version() const { return m_version; }
    ZEL::SecretBytes encryptedNonce() const { return m_encryptedNonce; }
    std::vector<std::string> extensionData() const { return m_extensionData; }

private:
    std::string m_sessionId;
    std::string m_version;
    ZEL::SecretBytes m_encryptedNonce;
    std::vector<std::string> m_extensionData;
};

}  // namespace ZEL::Tavolix::CTKIP
