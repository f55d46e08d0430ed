#pragma once

// ServerHello, read from the server's text when made: the offered algorithm lists (each
// entry the fragment after the identifier's first number sign), the server's RSA key, its
// nonce, the one extension Data text, the MAC and the session attributes. Never fails: what
// is missing reads empty. Texts keep the received bytes.

#include "ctkip/CtkipPDU.h"

#include "ZEL/SecretMemory.h"

#include <string>
#include <vector>

namespace ZEL::Tavolix::CTKIP {

class CtkipPDUServer1 : public CtkipPDU {
public:
    explicit CtkipPDUServer1(const std::string& responseText);

    int messageIndex() const override { return 1; }

    std::vector<std::string> keyTypes() const { return m_keyTypes; }
    std::vector<std::string> encryptionAlgorithms() const { return m_encryptionAlgorithms; }
    std::vector<std::string> macAlgorithms() const { return m_macAlgorithms; }
    ZEL::SecretBytes modulus() const { return m_modulus; }
    ZEL::SecretBytes exponent() const { return m_exponent; }
    ZEL::SecretBytes nonce() const { return m_nonce; }
    std::vector<std::string> extensionData() const { return m_extensionData; }
    ZEL::SecretBytes mac() const { return m_mac; }
    std::string sessionId() const { return m_sessionId; }
    std::string status() const { return m_status; }
    std::string version() const { return m_version; }

private:
    std::vector<std::string> m_keyTypes;
    std::vector<std::string> m_encryptionAlgorithms;
    std::vector<std::string> m_macAlgorithms;
    ZEL::SecretBytes m_modulus;
    ZEL::SecretBytes m_exponent;
    ZEL::SecretBytes m_nonce;
    std::vector<std::string> m_extensionData;
    ZEL::SecretBytes m_mac;
    std::string m_sessionId;
    std::string m_status;
    std::string m_version;
};

}  // namespace ZEL::Tavolix::CTKIP
