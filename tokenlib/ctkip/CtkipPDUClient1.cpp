/*
 * Builds the ClientHello in two stages: a fixed template with three empty lists, then one pass per
 * list that puts in the Algorithm items made from the matching vector. Each pass works on the text
 * the previous one returned.
 */
#include "ctkip/CtkipPDUClient1.h"

#include "ctkip/CtkipNamespaces.h"
#include "ctkip/XmlText.h"

namespace ZEL::Tavolix::CTKIP {

namespace {

// An algorithm identifier: the namespace, one number sign (the W3C namespaces end in
// theirs already) and the fragment.
std::string identifier(const std::string& ns, const std::string& fragment) {
    // kNsXenc already ends in '#', so the fragment follows directly, while kNsWst gets one
    // inserted. The empty test comes first because back() on an empty string is undefined.
    return (!ns.empty() && ns.back() == '#' ? ns : ns + "#") + fragment;
}

// No entries give an empty string, which leaves the list element in place but empty.
std::string items(const std::vector<std::string>& entries, const char* ns) {
    std::string out;
    for (const std::string& entry : entries) {
        out += "<Algorithm xsi:type=\"xsd:anyURI\">" + xmlEscapeText(identifier(ns, entry)) + "</Algorithm>";
    }
    return out;
}

}  // namespace

CtkipPDUClient1::CtkipPDUClient1(std::vector<std::string> keyTypes, std::vector<std::string> encryptionAlgorithms,
                                 std::vector<std::string> macAlgorithms)
    : m_keyTypes(std::move(keyTypes)),
      m_encryptionAlgorithms(std::move(encryptionAlgorithms)),
      m_macAlgorithms(std::move(macAlgorithms)) {}

std::string CtkipPDUClient1::write() const {
    // The empty xmlns takes the lists and their items out of ClientHello's default namespace. The
    // xsd and xsi prefixes are declared on the root because the items' xsi:type attribute needs
    // both.
    std::string xml = std::string("<ClientHello xmlns=\"") + kNsCtkip11 + "\" xmlns:xsd=\"" + kNsXsd +
                      "\" xmlns:xsi=\"" + kNsXsi +
                      "\" Version=\"1.0\">"
                      "<SupportedKeyTypes xmlns=\"\"></SupportedKeyTypes>"
                      "<SupportedEncryptionAlgorithms xmlns=\"\"></SupportedEncryptionAlgorithms>"
                      "<SupportedMACAlgorithms xmlns=\"\"></SupportedMACAlgorithms>"
                      "</ClientHello>";
    xml = xmlSetElementText(xml, "SupportedKeyTypes", 1, items(m_keyTypes, kNsWst));
    xml = xmlSetElementText(xml, "SupportedEncryptionAlgorithms", 1, items(m_encryptionAlgorithms, kNsXenc));
    return xmlSetElementText(xml, "SupportedMACAlgorithms", 1, items(m_macAlgorithms, kNsCtkip11));
}

}  // namespace ZEL::Tavolix::CTKIP
