// The extension printer: each kind's layout as its rules give it, written here by hand, over
// hand-built values; a null prefix gives the offset dump; other formats are refused.

#include "CrlFixture.h"

#include "common/module/crl/ext_print.h"
#include "z_err.h"

namespace zel::test {
namespace {

// One row of the table: an extension to build and what printing it must give. Both status and text
// are compared, since a failing print can already have written its header.
struct PrintCase {
    std::int32_t kind;  // -1: known only by the OID 1.2.3.4
    bool critical;
    // The complete DER value, tag and length included: 030205a0 is a BIT STRING (03) of two
    // content bytes (05 a0).
    const char* valueHex;
    const char* prefix;
    int status;
    std::string expected;
};

class ExtPrintTest : public CrlTest {
protected:
    // Builds the row's extension, prints it to a file and returns the file's text. The status goes
    // out through a pointer so that a failed print's text can be checked too.
    std::string print(const PrintCase& c, int* status, std::int32_t format = ZI_PRINT_TEXT) {
        Z_EXT* extension = nullptr;
        EXPECT_EQ(Z_EXT_new(lib, nullptr, 0, &extension), 0);
        // Content bytes of the OID without tag or length: 0x2A is 40 * 1 + 2 and stands for 1.2,
        // then 3 and 4 follow.
        static std::uint8_t unknownOid[] = {0x2A, 0x03, 0x04};
        if (c.kind == -1) {
            Z_DATA oid{sizeof unknownOid, unknownOid};
            EXPECT_EQ(Z_EXT_set_info(extension, ZI_EXT_INFO_OID, &oid), 0);
        } else {
            std::int32_t kind = c.kind;
            EXPECT_EQ(Z_EXT_set_info(extension, ZI_EXT_INFO_KIND, &kind), 0);
        }
        std::int32_t critical = c.critical ? 1 : 0;
        EXPECT_EQ(Z_EXT_set_info(extension, ZI_EXT_INFO_CRITICAL, &critical), 0);
        Bytes value = fromHex(c.valueHex);
        // This only points into value, which lives until the function returns and so outlasts the
        // print and the free of the extension.
        Z_DATA bytes{static_cast<std::uint32_t>(value.size()), value.data()};
        EXPECT_EQ(Z_EXT_set_info(extension, ZI_EXT_INFO_VALUE, &bytes), 0);
        TempDir dir;
        const std::string path = (dir / "out.txt").string();
        Z_BIO* out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
        *status = zi_ext_print(extension, out, format, c.prefix);
        // Freed before the file is read back, so that no text is still held in the stream.
        static_cast<void>(Z_BIO_free(out));
        static_cast<void>(Z_EXT_free(extension));
        return readFile(path);
    }
};

// Indent of the value line. It stays eight blanks whether the header's prefix is empty, two or
// four blanks.
const std::string S8 = "        ";

TEST_F(ExtPrintTest, EachKindPrintsItsLayout) {
    // In the bit strings the first content byte counts the unused bits, and bits are numbered from
    // the top. 05 a0 leaves 101, so bits 0 and 2 are set: DIGITAL_SIGNATURE and KEY_ENCIPHERMENT.
    // 07 80 80 sets bits 0 and 8, the latter DECIPHER_ONLY. Reason code 12 is expected as a bare
    // number.
    const std::vector<PrintCase> cases = {
        {16384, false, "0403010203", "    ", 0, "    X509v3 Subject Key Identifier:\n" + S8 + "01:02:03:\n"},
        {16385, true, "030205a0", "    ", 0, "    X509v3 Key Usage: critical\n" + S8 + "DIGITAL_SIGNATURE,KEY_ENCIPHERMENT\n"},
        {16385, true, "0303078080", "", 0, "X509v3 Key Usage: critical\n" + S8 + "DIGITAL_SIGNATURE,DECIPHER_ONLY\n"},
        {16385, false, "030100", "  ", Z_ERR_BAD_DATA, "  X509v3 Key Usage:\n"},
        {16389, true, "30060101ff020103", "  ", 0, "  X509v3 Basic Constraints: critical\n" + S8 + "CA: TRUE, Path Length: 3\n"},
        {16389, false, "30030101ff", "  ", 0, "  X509v3 Basic Constraints:\n" + S8 + "CA: TRUE\n"},
        {16391, false, "0a0101", "  ", 0, "  X509v3 CRL Reason Code:\n" + S8 + "Key Compromise\n"},
        {16391, false, "0a010a", "  ", 0, "  X509v3 CRL Reason Code:\n" + S8 + "A Compromise\n"},
        {16391, false, "0a010c", "  ", 0, "  X509v3 CRL Reason Code:\n" + S8 + "12\n"},
        {16391, false, "020101", "  ", Z_ERR_BAD_DATA, "  X509v3 CRL Reason Code:\n" + S8 + "\n"},
        {16392, false, "06072a8648ce380202", "  ", 0, "  X509v3 CRL Instruction Code:\n" + S8 + "Call Issuer\n"},
        {16392, false, "06032a0304", "  ", 0, "  X509v3 CRL Instruction Code:\n" + S8 + "2a:03:04:\n"},
        {16393, false, "180f32303236313231313038333030305a", "  ", 0,
         "  X509v3 CRL Invalidity Date:\n" + S8 + "20261211083000Z\n"},
        {16393, false, "170d3236313231313038333030305a", "  ", Z_ERR_BAD_DATA, "  X509v3 CRL Invalidity Date:\n"},
        {16401, false, "301406082b0601050507030206082b06010505070301", "  ", 0,
         "  X509v3 Extended Key Usage:\n" + S8 + "SERVER AUTH,CLIENT AUTH\n"},
        {16408, false, "300b06092b0601050507300101", "  ", 0, "  OCSP response:\n" + S8 + "Basic Response\n"},
        {16406, false, "160568656c6c6f", "  ", 0, "  Netscape Comment:\n" + S8 + "hello\n"},
        {16407, false, "030207a0", "  ", 0, "  Netscape Certificate Extension:\n" + S8 + "SSL Client|S/MIME Clients\n"},
        {16407, false, "030107", "  ", Z_ERR_BAD_DATA, "  Netscape Certificate Extension:\n"},
        {16404, false, "0500", "  ", 0, "  OCSP No Check:\n"},
        {-1, true, "0500", "  ", 0, "  OID: 2a:03:04: critical\n" + S8 + "05:00:\n"},
        {16384, false, "0403010203", nullptr, 0,
         // Each byte is followed by a blank, eleven missing columns are three blanks each, then two.
         "X509v3 Subject Key Identifier:\n0000 - 04 03 01 02 03" + std::string(1 + 11 * 3 + 2, ' ') + ".....\n"},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.kind) + " " + c.valueHex);
        int status = -1;
        const std::string text = print(c, &status);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(text, c.expected);
    }
    int status = 0;
    // Format 4097 is one more than ZI_PRINT_TEXT. The empty text shows that it is refused before
    // the header is written.
    EXPECT_EQ(print(cases[0], &status, 4097), "");
    EXPECT_EQ(status, Z_ERR_BAD_VALUE);
}

}  // namespace
}  // namespace zel::test
