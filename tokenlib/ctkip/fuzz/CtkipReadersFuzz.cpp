// Fuzz target: what the CT-KIP client reads from a server and the XML text functions it
// reads with. The whole input is read as a ServerHello, a ServerFinished, a response
// carrying ProvisioningData and a ProvisioningData document; then its first bytes choose
// an element name, an attribute name, an occurrence and a value, and the six functions run
// over the rest, with the checks that hold for any text:
// - the list reader gives what xmlElementText gives for each occurrence it reaches;
// - a value free of '<' and '>' set into an element reads back unchanged;

#include "harness/FuzzSeeds.h"

#include "ctkip/CtkipPDUServer1.h"
#include "ctkip/CtkipPDUServer2.h"
#include "ctkip/CtkipProvisioningData.h"
#include "ctkip/XmlText.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

using zel::fuzz::Seed;
using namespace ZEL::Tavolix::CTKIP;

Seed text(const std::string& s) { return Seed(s.begin(), s.end()); }

std::vector<Seed> seeds() {
    return {
        text("\x01\x02\x01KeyType\x00<ServerHello SessionID=\"1\" Status=\"Continue\" Version=\"1.0\">"
             "<KeyType>urn:x#A</KeyType><KeyType>B</KeyType><MacAlgorithm>m#p</MacAlgorithm>"
             "<EncryptionKey><ds:Modulus>AQID</ds:Modulus><ds:Exponent>AQAB</ds:Exponent></EncryptionKey>"
             "<Payload><Nonce>AAAA\nAAAA</Nonce></Payload><Extensions><Extension><Data>d</Data></Extension>"
             "</Extensions><Mac MacAlgorithm=\"m\">AAE=</Mac></ServerHello>"),
        text("\x02\x03\x02Time\x00<ServerFinished SessionID=\"9\" Status=\"Success\"><TokenID>MTIz</TokenID>"
             "<KeyID>NDU2</KeyID><KeyExpiryDate>2031-01-02T00:00:00Z</KeyExpiryDate><OTPFormat>Decimal"
             "</OTPFormat><OTPLength>6</OTPLength><OTPMode><Time TimeInterval=\"60\"/></OTPMode></ServerFinished>"),
        text("\x03\x01\x01ProvisioningData\x00<R><ProvisioningData>PD94bWw+PE5pY2tuYW1lPm48L05pY2tuYW1lPjxBZGRQSU4+"
             "MDwvQWRkUElOPg==</ProvisioningData></R>"),
        text("\x00\x05\x01K\x00<K><K><K>x</K><K a=\"\" b='1'>y</K><K"),
    };
}

// The names and numbers the first bytes choose: occurrence (signed), a name up to the first
// NUL, an attribute name from a fixed list, a value from a fixed list.
struct Choice {
    int occurrence = 1;
    std::string name;
    std::string attribute;
    std::string value;
    std::string rest;
};

Choice choose(const std::uint8_t* data, std::size_t size) {
    static const char* const kAttributes[] = {"SessionID", "Status", "Version", "TimeInterval", "a", "b", ""};
    static const char* const kValues[] = {"", "v", "x\"y", "<K>", "&amp;", "2031-01-02"};
    Choice c;
    if (size < 3) {
        c.rest.assign(reinterpret_cast<const char*>(data), size);
        return c;
    }
    c.occurrence = static_cast<std::int8_t>(data[0]) % 8;
    c.attribute = kAttributes[data[1] % (sizeof kAttributes / sizeof *kAttributes)];
    c.value = kValues[data[2] % (sizeof kValues / sizeof *kValues)];
    std::size_t at = 3;
    while (at < size && data[at] != 0 && c.name.size() < 32) c.name += static_cast<char>(data[at++]);
    if (at < size) ++at;
    c.rest.assign(reinterpret_cast<const char*>(data + at), size - at);
    return c;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string whole(reinterpret_cast<const char*>(data), size);
    {
        const CtkipPDUServer1 hello(whole);
        const CtkipPDUServer2 finished(whole);
        if (hello.extensionData().size() != 1) zel::fuzz::fail("ServerHello without its one Data entry");
        CtkipProvisioningData record;
        record.readResponse(whole);
        record.readXml(whole);
        if (record.pinRequired() > 1 || record.fobStyle() > 1) zel::fuzz::fail("a PIN flag other than 0 or 1");
    }

    const Choice c = choose(data, size);
    const std::string& xml = c.rest;
    static_cast<void>(xmlElementBytes(xml, c.name, c.occurrence));
    static_cast<void>(xmlAttribute(xml, c.name, c.occurrence, c.attribute));
    static_cast<void>(xmlSetAttribute(xml, c.name, c.occurrence, c.attribute, c.value));
    static_cast<void>(xmlSetElementBytes(xml, c.name, c.occurrence, ZEL::SecretBytes(c.value.begin(), c.value.end())));

    const std::string set = xmlSetElementText(xml, c.name, c.occurrence, c.value);
    if (!set.empty() && c.value.find_first_of("<>") == std::string::npos &&
        xmlElementText(set, c.name, c.occurrence) != c.value) {
        zel::fuzz::fail("a value set into an element does not read back");
    }

    if (!c.name.empty()) {
        XmlElementSequence sequence(xml, c.name);
        std::string next;
        for (int occurrence = 1; occurrence <= 64 && sequence.next(next); ++occurrence) {
            if (next != xmlElementText(xml, c.name, occurrence)) zel::fuzz::fail("the list reader lost its place");
        }
    }
    return 0;
}
