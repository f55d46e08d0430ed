#include "ctkip/CtkipPDUClient2.h"

#include "ctkip/CtkipNamespaces.h"
#include "ctkip/XmlText.h"

namespace ZEL::Tavolix::CTKIP {

CtkipPDUClient2::CtkipPDUClient2(std::string sessionId, std::string version, ZEL::SecretBytes encryptedNonce,
                                 std::vector<std::string> extensionData)
    : m_sessionId(std::move(sessionId)),
      m_version(std::move(version)),
      m_encryptedNonce(std::move(encryptedNonce)),
      m_extensionData(std::move(extensionData)) {}

std::string CtkipPDUClient2::write() const {
    const std::string dsig = kNsDsig;
    const std::string xsi = kNsXsi;
    std::string xml = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\"?><ClientNonce xmlns=\"") + kNsCtkip11 +
                      "\" Version=\"\" SessionID=\"\">"
                      "<EncryptedNonce xmlns=\"\"></EncryptedNonce>"
                      "<Extensions xmlns=\"\" xmlns:ds=\"" + dsig + "\" xmlns:xsi=\"" + xsi + "\">" +
                      "<Extension xmlns=\"\" xmlns:ct-kip=\"" + kNsCtkip12 + "\" xmlns:ds=\"" + dsig +
                      "\" xmlns:xsi=\"" + xsi + "\"><Data></Data></Extension></Extensions></ClientNonce>";
    // The elements are filled before the attributes: the server's SessionID or Version may
    // hold "<EncryptedNonce" or " SessionID=", which a later search would take for the
    // template's own. The finished text is the same as filling in the other order.
    xml = xmlSetElementBytes(xml, "EncryptedNonce", 1, m_encryptedNonce);
    xml = xmlSetElementText(xml, "Data", 1, m_extensionData.empty() ? std::string() : m_extensionData.front());
    xml = xmlSetAttribute(xml, "ClientNonce", 1, "SessionID", m_sessionId);
    return xmlSetAttribute(xml, "ClientNonce", 1, "Version", m_version);
}

}  // namespace ZEL::Tavolix::CTKIP
