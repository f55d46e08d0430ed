// The readers of the server's texts against the server-message module beside these tests
// (server_messages/ctkip_messages.py): it writes each ServerHello, ServerFinished and
// ProvisioningData case as a CT-KIP server would, and states what the client must read
// from it; each case is read here and every field compared.

#include "ctkip/CtkipPDUServer1.h"
#include "ctkip/CtkipPDUServer2.h"
#include "ctkip/CtkipProvisioningData.h"

#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace ZEL::Tavolix::CTKIP {
namespace {

using zel::test::VectorRecord;

// Supplies the expected readings for three reader tests. The Python module runs once, on the first
// call, and its output is parsed into records held in a static that the tests share. Each test
// picks the records of its own section, feeds the record's Text to one reader, and compares what
// it read with the other fields. Texts are compared in hex, so a stray or unprintable byte shows
// in a failure. A module that fails throws out of the initialiser, which leaves the static unset,
// and the next call runs the module again.
const std::vector<VectorRecord>& cases() {
    static const std::vector<VectorRecord> records = [] {
        const char* source = std::getenv("ZEL_SOURCE_DIR");
        // Without ZEL_SOURCE_DIR the path starts at the working directory, so the test must then
        // run from the top of the source tree.
        const std::string module =
            std::string(source ? source : ".") + "/tokenlib/ctkip/tests/server_messages/ctkip_messages.py";
        const zel::test::ProcessResult r = zel::test::runProcess({zel::test::kSystemPython, module});
        if (r.exitCode != 0) throw std::runtime_error("the server-message module failed: " + r.err);
        std::istringstream in(r.out);
        return zel::test::parseVectors(in);
    }();
    return records;
}

// Gives the field's bytes as a string of the same length. It is built from the iterator pair, so a
// zero byte inside does not cut it short.
std::string text(const VectorRecord& r, const std::string& key) {
    const zel::test::Bytes bytes = r.bytes(key);
    return std::string(bytes.begin(), bytes.end());
}

std::string hex(const std::string& s) {
    return zel::test::toHex(reinterpret_cast<const std::uint8_t*>(s.data()), s.size());
}

// A list as the module writes it: the count, then each entry in hex ('-' for an empty one).
std::string listValue(const std::vector<std::string>& list) {
    // The count comes first and '-' stands for an empty entry, so lists that differ only in empty
    // entries stay apart: {"ab", ""} gives "2 6162 -", {"ab"} gives "1 6162" and an empty list
    // gives "0".
    std::string out = std::to_string(list.size());
    for (const std::string& entry : list) out += " " + (entry.empty() ? std::string("-") : hex(entry));
    return out;
}

std::string where(const VectorRecord& r) { return r.section + ": " + r.text("Case"); }

int count(const std::string& section) {
    int n = 0;
    // The comparison adds 1 for a record of the section and 0 for another.
    for (const VectorRecord& r : cases()) n += r.section == section;
    return n;
}

TEST(CtkipPDUServer1, ReadsTheModulesCases) {
    // The loop skips records of other sections, so without this floor a module that wrote no
    // ServerHello would let the test pass with nothing compared.
    ASSERT_GE(count("ServerHello"), 10);
    for (const VectorRecord& r : cases()) {
        if (r.section != "ServerHello") continue;
        const CtkipPDUServer1 hello(text(r, "Text"));
        EXPECT_EQ(hello.messageIndex(), 1);
        EXPECT_EQ(hex(hello.sessionId()), r.text("sessionId")) << where(r);
        EXPECT_EQ(hex(hello.status()), r.text("status")) << where(r);
        EXPECT_EQ(hex(hello.version()), r.text("version")) << where(r);
        // The lists are compared as one string, so order, number and content of the entries must
        // all match.
        EXPECT_EQ(listValue(hello.keyTypes()), r.text("keyTypes")) << where(r);
        EXPECT_EQ(listValue(hello.encryptionAlgorithms()), r.text("encryptionAlgorithms")) << where(r);
        EXPECT_EQ(listValue(hello.macAlgorithms()), r.text("macAlgorithms")) << where(r);
        EXPECT_EQ(listValue(hello.extensionData()), r.text("extensionData")) << where(r);
        // The binary fields come back from the reader as decoded bytes and go to toHex directly,
        // unlike the text fields, which pass through hex().
        EXPECT_EQ(zel::test::toHex(hello.modulus()), r.text("modulus")) << where(r);
        EXPECT_EQ(zel::test::toHex(hello.exponent()), r.text("exponent")) << where(r);
        EXPECT_EQ(zel::test::toHex(hello.nonce()), r.text("nonce")) << where(r);
        EXPECT_EQ(zel::test::toHex(hello.mac()), r.text("mac")) << where(r);
    }
}

TEST(CtkipPDUServer2, ReadsTheModulesCases) {
    ASSERT_GE(count("ServerFinished"), 10);
    for (const VectorRecord& r : cases()) {
        if (r.section != "ServerFinished") continue;
        const CtkipPDUServer2 finished(text(r, "Text"));
        // ServerHello is message 1 and ServerFinished is message 3 in the exchange, so the index
        // tells the two readers apart.
        EXPECT_EQ(finished.messageIndex(), 3);
        EXPECT_EQ(hex(finished.sessionId()), r.text("sessionId")) << where(r);
        EXPECT_EQ(hex(finished.status()), r.text("status")) << where(r);
        EXPECT_EQ(hex(finished.tokenId()), r.text("tokenId")) << where(r);
        EXPECT_EQ(hex(finished.keyId()), r.text("keyId")) << where(r);
        EXPECT_EQ(hex(finished.keyExpiryDate()), r.text("keyExpiryDate")) << where(r);
        EXPECT_EQ(hex(finished.serviceId()), r.text("serviceId")) << where(r);
        EXPECT_EQ(hex(finished.userId()), r.text("userId")) << where(r);
        EXPECT_EQ(hex(finished.macAlgorithm()), r.text("macAlgorithm")) << where(r);
        EXPECT_EQ(zel::test::toHex(finished.mac()), r.text("mac")) << where(r);
        // The three OTP settings are read as integers and compared as numbers, not as hex text.
        EXPECT_EQ(finished.otpFormat(), r.number("otpFormat")) << where(r);
        EXPECT_EQ(finished.otpLength(), r.number("otpLength")) << where(r);
        EXPECT_EQ(finished.timeInterval(), r.number("timeInterval")) << where(r);
    }
}

TEST(CtkipProvisioningData, ReadsTheModulesCases) {
    ASSERT_GE(count("ProvisioningData"), 25);
    for (const VectorRecord& r : cases()) {
        if (r.section != "ProvisioningData") continue;
        // A new object for each record, so that no value from one case can reach the next.
        CtkipProvisioningData data;
        // The record the client held before this response, where the case gives one.
        if (r.has("before.version")) {
            // A case that gives an earlier version must give the whole earlier record. A missing
            // nickname stops the test here, before the setup below uses it.
            ASSERT_TRUE(r.has("before.nickname")) << where(r);
            // AddPIN 0 sets both PIN flags, which the response then overwrites.
            data.readXml("<Nickname>" + text(r, "before.nickname") + "</Nickname><AddPIN>0</AddPIN>");
            // Confirms the starting flags before the response is read; otherwise a wrong flag at
            // the end could come from the setup and not from the response.
            ASSERT_EQ(int(data.pinRequired()), r.number("before.pinRequired")) << where(r);
            ASSERT_EQ(int(data.fobStyle()), r.number("before.fobStyle")) << where(r);
            // These three are put in through setters, after the nickname and PIN flags have gone
            // in as XML.
            data.setVersion(text(r, "before.version"));
            data.setManufacturer(text(r, "before.manufacturer"));
            data.setFormFactor(text(r, "before.formFactor"));
        }
        // Reads into the object that already holds the earlier record, so the comparisons below
        // cover the outcome of the two together.
        data.readResponse(text(r, "Text"));
        EXPECT_EQ(hex(data.version()), r.text("version")) << where(r);
        EXPECT_EQ(hex(data.manufacturer()), r.text("manufacturer")) << where(r);
        EXPECT_EQ(hex(data.formFactor()), r.text("formFactor")) << where(r);
        EXPECT_EQ(hex(data.nickname()), r.text("nickname")) << where(r);
        EXPECT_EQ(hex(data.userFirstName()), r.text("userFirstName")) << where(r);
        EXPECT_EQ(hex(data.userLastName()), r.text("userLastName")) << where(r);
        EXPECT_EQ(hex(data.siteUrl1()), r.text("siteUrl1")) << where(r);
        EXPECT_EQ(hex(data.siteUrl2()), r.text("siteUrl2")) << where(r);
        EXPECT_EQ(hex(data.siteUrl3()), r.text("siteUrl3")) << where(r);
        EXPECT_EQ(hex(data.siteFileUrl()), r.text("siteFileUrl")) << where(r);
        EXPECT_EQ(hex(data.tokenIconUrl()), r.text("tokenIconUrl")) << where(r);
        EXPECT_EQ(hex(data.deviceClassGuid()), r.text("deviceClassGuid")) << where(r);
        EXPECT_EQ(hex(data.deviceSerialNumber()), r.text("deviceSerialNumber")) << where(r);
        EXPECT_EQ(int(data.pinRequired()), r.number("pinRequired")) << where(r);
        EXPECT_EQ(int(data.fobStyle()), r.number("fobStyle")) << where(r);
    }
}

}  // namespace
}  // namespace ZEL::Tavolix::CTKIP
