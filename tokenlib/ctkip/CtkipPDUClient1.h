#pragma once

// ClientHello: the key types, encryption algorithms and MAC algorithms the client offers,
// each an identifier's fragment (the part after its number sign).

#include "ctkip/CtkipPDU.h"

#include <string>
#include <vector>

namespace ZEL::Tavolix::CTKIP {

class CtkipPDUClient1 : public CtkipPDU {
public:
    CtkipPDUClient1(std::vector<std::string> keyTypes, std::vector<std::string> encryptionAlgorithms,
                    std::vector<std::string> macAlgorithms);

    int messageIndex() const override { return 0; }
    // The ClientHello text: no XML declaration, no blanks between tags, one Algorithm item
    // per entry, its identifier the list's namespace, '#' and the entry (escaped).
    virtual std::string write() const;
    virtual std::string base64Text() const { return ctkipMessageBase64(write()); }

    std::vector<std::string> keyTypes() const { return m_keyTypes; }
    std::vector<std::string> encryptionAlgorithms() const { return m_encryptionAlgorithms; }
    std::vector<std::string> macAlgorithms() const { return m_macAlgorithms; }

private:
    std::vector<std::string> m_keyTypes;
    std::vector<std::string> m_encryptionAlgorithms;
    std::vector<std::string> m_macAlgorithms;
};

}  // namespace ZEL::Tavolix::CTKIP
