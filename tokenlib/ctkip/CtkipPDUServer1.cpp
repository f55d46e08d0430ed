#include "ctkip/CtkipPDUServer1.h"

#include "ctkip/XmlText.h"

namespace ZEL::Tavolix::CTKIP {

namespace {

// The fragments of successive elements `name`, up to the first empty or missing one; an
// identifier without a number sign is kept whole.
std::vector<std::string> readAlgorithms(const std::string& xml, const char* name) {
    std::vector<std::string> list;
    XmlElementSequence sequence(xml, name);
    std::string text;
    while (sequence.next(text) && !text.empty()) {
        const std::size_t hash = text.find('#');
        if (hash == std::string::npos) list.push_back(std::move(text));  // next() fills it anew
        else list.push_back(text.substr(hash + 1));
    }
    return list;
}

}  // namespace

CtkipPDUServer1::CtkipPDUServer1(const std::string& responseText) {
    const std::string& xml = responseText;
    m_sessionId = xmlAttribute(xml, "ServerHello", 1, "SessionID");
    m_status = xmlAttribute(xml, "ServerHello", 1, "Status");
    m_version = xmlAttribute(xml, "ServerHello", 1, "Version");
    m_keyTypes = readAlgorithms(xml, "KeyType");
    m_encryptionAlgorithms = readAlgorithms(xml, "EncryptionAlgorithm");
    m_macAlgorithms = readAlgorithms(xml, "MacAlgorithm");
    const std::string key = xmlElementText(xml, "EncryptionKey", 1);
    m_modulus = xmlElementBytes(key, "ds:Modulus", 1);
    m_exponent = xmlElementBytes(key, "ds:Exponent", 1);
    m_nonce = xmlElementBytes(xml, "Nonce", 1);
    const std::string extension = xmlElementText(xmlElementText(xml, "Extensions", 1), "Extension", 1);
    // Exactly one entry, empty when the server sent no Data: the ClientNonce echoes it.
    m_extensionData.push_back(xmlElementText(extension, "Data", 1));
    // "<Mac" also opens a MacAlgorithm element that comes first.
    m_mac = xmlElementBytes(xml, "Mac", 1);
}

}  // namespace ZEL::Tavolix::CTKIP
