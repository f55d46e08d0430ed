#pragma once

// The exchange's authentication text and server address. The authentication text starts as
// the activation code and is replaced by each response's AuthData: a secret, held and
// handed out in self-wiping text. Whose text it is decides how it is written into XML: the
// client's own is escaped, the server's goes back byte for byte as it came.

#include "ZEL/SecretMemory.h"

#include <string>

namespace ZEL::Tavolix::CTKIP {

class CtkipSessionData {
public:
    ZEL::SecretString authData() const { return m_authData; }
    std::string url() const { return m_url; }
    bool authDataIsServers() const { return m_authDataIsServers; }
    void setAuthData(const ZEL::SecretString& value) {
        m_authData = value;
        m_authDataIsServers = false;
    }
    void setServerAuthData(const ZEL::SecretString& value) {
        m_authData = value;
        m_authDataIsServers = true;
    }
    void setUrl(const std::string& value) { m_url = value; }

private:
    ZEL::SecretString m_authData;
    bool m_authDataIsServers = false;
    std::string m_url;
};

}  // namespace ZEL::Tavolix::CTKIP
