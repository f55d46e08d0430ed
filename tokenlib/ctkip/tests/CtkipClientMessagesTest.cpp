// The texts the client writes: ClientHello, ClientNonce and the ProvisioningData document
// equal texts written out by hand from the message descriptions, xmllint takes each as
// well formed, and Python's ElementTree finds every element in its namespace. The
// client's own texts are escaped; what it echoes from the server goes back byte for byte.

#include "ctkip/CtkipNamespaces.h"
#include "ctkip/CtkipPDUClient1.h"
#include "ctkip/CtkipPDUClient2.h"
#include "ctkip/CtkipProvisioningData.h"

#include "harness/Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace ZEL::Tavolix::CTKIP {
namespace {

// Each case builds a message object, takes the string from write() or toXml(), and compares it
// with literals, so a changed byte, attribute order or namespace declaration fails. The same
// string is then piped to outside programs: xmllint judges its form, a Python script lists the
// parsed elements, and openssl decodes the base64 form. Those programs must therefore be runnable
// where the tests run. The nonce cases share a head and a tail constant, and place the varying
// Data element between them.
const std::string kStandardHello =
    "<ClientHello xmlns=\"urn:tavolix:ct-kip:2005-11\" xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" Version=\"1.0\">"
    "<SupportedKeyTypes xmlns=\"\"><Algorithm xsi:type=\"xsd:anyURI\">urn:tavolix:otps-wst:2005-09#Tavolix-AES"
    "</Algorithm></SupportedKeyTypes>"
    "<SupportedEncryptionAlgorithms xmlns=\"\"><Algorithm xsi:type=\"xsd:anyURI\">"
    "http://www.w3.org/2001/04/xmlenc#rsa-1_5</Algorithm></SupportedEncryptionAlgorithms>"
    "<SupportedMACAlgorithms xmlns=\"\"><Algorithm xsi:type=\"xsd:anyURI\">"
    "urn:tavolix:ct-kip:2005-11#ct-kip-prf-aes</Algorithm></SupportedMACAlgorithms>"
    "</ClientHello>";

// Ends just before the Data element so that a case can insert its own. A whole-text comparison
// holds only for session 4114, version 1.0 and the bytes of kEncryptedNonce, because those are
// written into this literal.
const std::string kNonceHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
    "<ClientNonce xmlns=\"urn:tavolix:ct-kip:2005-11\" Version=\"1.0\" SessionID=\"4114\">"
    "<EncryptedNonce xmlns=\"\">AQID/w==</EncryptedNonce>"
    "<Extensions xmlns=\"\" xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">"
    "<Extension xmlns=\"\" xmlns:ct-kip=\"urn:tavolix:ct-kip:2005-12\" "
    "xmlns:ds=\"http://www.w3.org/2000/09/xmldsig#\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">";
const std::string kNonceTail = "</Extension></Extensions></ClientNonce>";

// In base64 the first three bytes give AQID and the lone 0xff gives /w==, so this value covers
// both a character outside the alphanumerics and the padding.
const ZEL::SecretBytes kEncryptedNonce{0x01, 0x02, 0x03, 0xff};

CtkipPDUClient1 standardHello() { return CtkipPDUClient1({"Tavolix-AES"}, {"rsa-1_5"}, {"ct-kip-prf-aes"}); }

void expectWellFormed(const std::string& text) {
    // The lone dash makes xmllint read standard input, and --noout keeps it from printing the
    // document back. A parse error shows up as a nonzero exit code.
    const zel::test::ProcessResult r = zel::test::runProcess({"xmllint", "--noout", "-"}, text);
    EXPECT_EQ(r.exitCode, 0) << r.err << "\n" << text;
}

// Every element's tag in document order, in ElementTree's {namespace}name form, and the
// texts of the elements named in `texts`.
std::string elementTree(const std::string& text) {
    // One line is printed per element: tag, text before the first child, and attributes.
    // Attributes are sorted, so their written order doesn't matter here, and a missing text prints
    // as ''. Reading raw bytes leaves the decoding to the XML parser.
    return zel::test::runPython(
        "import sys, xml.etree.ElementTree as ET\n"
        "root = ET.fromstring(sys.stdin.buffer.read())\n"
        "for e in root.iter():\n"
        "    print(e.tag, repr(e.text or ''), sorted(e.attrib.items()))\n",
        text);
}

TEST(CtkipPDUClient1, StandardListsGoldenText) {
    const CtkipPDUClient1 hello = standardHello();
    EXPECT_EQ(hello.messageIndex(), 0);
    EXPECT_EQ(hello.write(), kStandardHello);
    // A second call must give the same text, so writing may not use up or alter the message.
    EXPECT_EQ(hello.write(), hello.write());
    expectWellFormed(hello.write());
    // ElementTree replaces the xsi prefix of an attribute name by its namespace in braces, but
    // leaves the value xsd:anyURI as plain text.
    const std::string x = "{http://www.w3.org/2001/XMLSchema-instance}type";
    // The children print without braces because xmlns="" takes them out of the default namespace
    // that ClientHello declares. Without that reset they would inherit it.
    EXPECT_EQ(elementTree(hello.write()),
              "{urn:tavolix:ct-kip:2005-11}ClientHello '' [('Version', '1.0')]\n"
              "SupportedKeyTypes '' []\n"
              "Algorithm 'urn:tavolix:otps-wst:2005-09#Tavolix-AES' [('" + x + "', 'xsd:anyURI')]\n"
              "SupportedEncryptionAlgorithms '' []\n"
              "Algorithm 'http://www.w3.org/2001/04/xmlenc#rsa-1_5' [('" + x + "', 'xsd:anyURI')]\n"
              "SupportedMACAlgorithms '' []\n"
              "Algorithm 'urn:tavolix:ct-kip:2005-11#ct-kip-prf-aes' [('" + x + "', 'xsd:anyURI')]\n");
}

TEST(CtkipPDUClient1, ListsOfOtherLengthsAndMarkupInEntries) {
    // The empty second list must still produce its enclosing element, with no Algorithm inside. In
    // the first list, B&<C> has to come out as B&amp;&lt;C&gt;.
    const CtkipPDUClient1 hello({"A", "B&<C>"}, {}, {"m"});
    const std::string text = hello.write();
    expectWellFormed(text);
    EXPECT_NE(text.find("<SupportedKeyTypes xmlns=\"\"><Algorithm xsi:type=\"xsd:anyURI\">"
                        "urn:tavolix:otps-wst:2005-09#A</Algorithm><Algorithm xsi:type=\"xsd:anyURI\">"
                        "urn:tavolix:otps-wst:2005-09#B&amp;&lt;C&gt;</Algorithm></SupportedKeyTypes>"
                        "<SupportedEncryptionAlgorithms xmlns=\"\"></SupportedEncryptionAlgorithms>"),
              std::string::npos)
        << text;
    // The escaped entry parses back to what was given.
    EXPECT_NE(elementTree(text).find("'urn:tavolix:otps-wst:2005-09#B&<C>'"), std::string::npos);
}

TEST(CtkipPDUClient1, Base64TextIsTheWrittenText) {
    const CtkipPDUClient1 hello = standardHello();
    // With -A openssl takes the base64 as a single line, so the text needs no line breaks or final
    // newline.
    EXPECT_EQ(zel::test::runOpenssl({"base64", "-d", "-A"}, hello.base64Text()), hello.write());
}

TEST(CtkipPDUClient2, GoldenTextWithAndWithoutData) {
    // Only the first entry of the list reaches the message; the second is there to show that it is
    // left out.
    const CtkipPDUClient2 withData("4114", "1.0", kEncryptedNonce, {"abc", "not written"});
    EXPECT_EQ(withData.messageIndex(), 2);
    EXPECT_EQ(withData.write(), kNonceHead + "<Data>abc</Data>" + kNonceTail);
    const CtkipPDUClient2 emptyData("4114", "1.0", kEncryptedNonce, {""});
    EXPECT_EQ(emptyData.write(), kNonceHead + "<Data></Data>" + kNonceTail);
    // An empty list gives the same text as a list holding one empty string: the Data element
    // stays, with nothing in it.
    const CtkipPDUClient2 noData("4114", "1.0", kEncryptedNonce, {});
    EXPECT_EQ(noData.write(), kNonceHead + "<Data></Data>" + kNonceTail);
    for (const CtkipPDUClient2* nonce : {&withData, &noData}) {
        expectWellFormed(nonce->write());
        EXPECT_EQ(zel::test::runOpenssl({"base64", "-d", "-A"}, nonce->base64Text()), nonce->write());
    }
    // SessionID precedes Version only because the script sorts. Namespace declarations are not
    // attributes to ElementTree, so Extension shows an empty list despite its three declarations.
    EXPECT_EQ(elementTree(withData.write()),
              "{urn:tavolix:ct-kip:2005-11}ClientNonce '' [('SessionID', '4114'), ('Version', '1.0')]\n"
              "EncryptedNonce 'AQID/w==' []\n"
              "Extensions '' []\n"
              "Extension '' []\n"
              "Data 'abc' []\n");
}

// Texts echoed from the server go back as they were read, also when they hold markup that
// a search would take for the template's own.
TEST(CtkipPDUClient2, ServerTextsEchoedByteForByte) {
    struct Row {
        std::string sessionId;
        std::string version;
        std::string data;
    };
    // The values copy pieces of the message's own markup, such as a start tag in the session ID. A
    // writer that located its slots by searching text already filled in would insert at the wrong
    // place. Several rows are not well-formed XML once inserted, so xmllint is not run on them.
    const Row rows[] = {
        {"<EncryptedNonce", " SessionID=", "<Item a=\"1\">x</Item>&amp;y"},
        {"a&amp;b", "1.0 Version=", "<Data>inner</Data"},
        {"<Data>", "<ClientNonce", "&lt;&#65;&gt;"},
    };
    for (const Row& row : rows) {
        const std::string text = CtkipPDUClient2(row.sessionId, row.version, kEncryptedNonce, {row.data}).write();
        const std::string startTag = "<ClientNonce xmlns=\"urn:tavolix:ct-kip:2005-11\" Version=\"" + row.version +
                                     "\" SessionID=\"" + row.sessionId + "\">";
        // The start tag must begin where it does in kNonceHead, at offset 38, directly after the
        // XML declaration.
        EXPECT_EQ(text.find(startTag), kNonceHead.find("<ClientNonce")) << text;
        EXPECT_NE(text.find("<EncryptedNonce xmlns=\"\">AQID/w==</EncryptedNonce>"), std::string::npos) << text;
        EXPECT_NE(text.find("<Data>" + row.data + "</Data>" + kNonceTail), std::string::npos) << text;
    }
}

TEST(CtkipProvisioningData, DocumentGoldenTextAndEscaping) {
    CtkipProvisioningData data;
    // Fields never set are still written, as empty elements.
    EXPECT_EQ(data.toXml(),
              "<?xml version=\"1.0\"?><ProvisioningData><Version></Version><Manufacturer></Manufacturer>"
              "<FormFactor></FormFactor></ProvisioningData>");
    data.setVersion("5.0.3");
    data.setManufacturer("Zel");
    data.setFormFactor("1");
    EXPECT_EQ(data.toXml(),
              "<?xml version=\"1.0\"?><ProvisioningData><Version>5.0.3</Version><Manufacturer>Zel</Manufacturer>"
              "<FormFactor>1</FormFactor></ProvisioningData>");
    expectWellFormed(data.toXml());
    EXPECT_EQ(elementTree(data.toXml()),
              "ProvisioningData '' []\nVersion '5.0.3' []\nManufacturer 'Zel' []\nFormFactor '1' []\n");

    data.setManufacturer("A & B <C> \"d\"");
    expectWellFormed(data.toXml());
    // In element text &, < and > are escaped while double quotes stay as they are.
    EXPECT_NE(data.toXml().find("<Manufacturer>A &amp; B &lt;C&gt; \"d\"</Manufacturer>"), std::string::npos);
    EXPECT_NE(elementTree(data.toXml()).find("Manufacturer 'A & B <C> \"d\"'"), std::string::npos);
}

TEST(CtkipNamespaces, OwnUrnsCarryNoDomain) {
    for (const char* ns : {kNsCtkip11, kNsCtkip12, kNsWst, kNsService}) {
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test.
        EXPECT_EQ(std::string(ns).rfind("urn:tavolix:", 0), 0u) << ns;
    }
}

}  // namespace
}  // namespace ZEL::Tavolix::CTKIP
