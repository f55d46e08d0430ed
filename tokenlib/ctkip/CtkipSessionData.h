#pragma once

// The exchange's authentication text and server address. The authentication text starts as
// the activation code and is replaced by each response's AuthData: a secret, held and
// handed out in self-wiping text.

#include "ZEL/SecretMemory.h"

#include <string>

namespace ZEL::Tavolix::CTKIP {

class CtkipSessionData {
public:
    ZEL::SecretString authData() const { return m_authData; }
    std::string url() const { return m_url; }
    void setAuthData(const ZEL::SecretString& value) { m_authData = value; }
    void setUrl(const std::string& value) { m_url = value; }

private:
    ZEL::SecretString m_authData;
    std::string m_url;
};

}  // namespace ZEL::Tavolix::CTKIP
