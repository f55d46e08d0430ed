// The extension printer: each kind's layout as its rules give it, written here by hand, over
// hand-built values; a null prefix gives the offset dump; other formats are refused.

#include "CrlFixture.h"

#include "cert/printing/ext_print.h"
#include "z_err.h"

namespace zel::test {
namespace {

struct PrintCase {
    std::int32_t kind;  // -1: known only by the OID 1.2.3.4
    bool critical;
    const char* valueHex;
    const char* prefix;
    int status;
    std::string expected;
};

class ExtPrintTest : public CrlTest {
protected:
    std::string print(const PrintCase& c, int* status, std::int32_t format = ZI_PRINT_TEXT, bool withLibrary = true) {
        Z_EXT* extension = nullptr;
        EXPECT_EQ(Z_EXT_new(withLibrary ? lib : nullptr, nullptr, 0, &extension), 0);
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
        Z_DATA bytes{static_cast<std::uint32_t>(value.size()), value.data()};
        EXPECT_EQ(Z_EXT_set_info(extension, ZI_EXT_INFO_VALUE, &bytes), 0);
        TempDir dir;
        const std::string path = (dir / "out.txt").string();
        Z_BIO* out = Z_BIO_new_file(nullptr, path.c_str(), "wb");
        *status = zi_ext_print(extension, out, format, c.prefix);
        static_cast<void>(Z_BIO_free(out));
        static_cast<void>(Z_EXT_free(extension));
        return readFile(path);
    }
};

const std::string S8 = "        ";

TEST_F(ExtPrintTest, EachKindPrintsItsLayout) {
    const std::vector<PrintCase> cases = {
        {16384, false, "0403010203", "    ", 0, "    X509v3 Subject Key Identifier:\n" + S8 + "01:02:03:\n"},
        {16385, true, "030205a0", "    ", 0, "    X509v3 Key Usage: critical\n" + S8 + "DIGITAL_SIGNATURE,KEY_ENCIPHERMENT\n"},
        {16385, true, "0303078080", "", 0, "X509v3 Key Usage: critical\n" + S8 + "DIGITAL_SIGNATURE,DECIPHER_ONLY\n"},
        {16385, false, "030100", "  ", Z_ERR_BAD_DATA, "  X509v3 Key Usage:\n"},
        {16389, true, "30060101ff020103", "  ", 0, "  X509v3 Basic Constraints: critical\n" + S8 + "CA: TRUE, Path Length: 3\n"},
        {16389, false, "30030101ff", "  ", 0, "  X509v3 Basic Constraints:\n" + S8 + "CA: TRUE\n"},
        {16389, false, "3003020100", "  ", 0, "  X509v3 Basic Constraints:\n" + S8 + "CA: FALSE, Path Length: 0\n"},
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
        // Private key usage period: times as they lie; the walk ends at the first element that
        // is not context-specific; a third tag number is refused.
        {16386, false, "3022800f32303236303130313030303030305a810f32303237303130313030303030305a", "  ", 0,
         "  X509v3 Private Key Usage Period:\n" + S8 + "Not Before: 20260101000000Z\n" + S8 +
             "Not After:  20270101000000Z\n"},
        {16386, false, "3024800f32303236303130313030303030305a0400810f32303237303130313030303030305a", "  ", 0,
         "  X509v3 Private Key Usage Period:\n" + S8 + "Not Before: 20260101000000Z\n"},
        {16386, false, "3011820f32303236303130313030303030305a", "  ", Z_ERR_BAD_DATA,
         "  X509v3 Private Key Usage Period:\n"},
        {16386, false, "3023800f32303236303130313030303030305a", "  ", Z_ERR_BAD_DATA,
         "  X509v3 Private Key Usage Period:\n"},
        // Alternative names and a CRL entry's certificate issuer: general names at indent 8.
        {16387, true, "3022820b6578616d706c652e636f6d8613687474703a2f2f6578616d706c652e636f6d2f", "  ", 0,
         "  X509v3 Subject Alternative Name: critical\n" + S8 + "DNS: example.com\n" + S8 +
             "URI: http://example.com/\n"},
        {16388, false, "a00c820a65782e6578616d706c65", "  ", 0,
         "  X509v3 Issuer Alternative Name:\n" + S8 + "DNS: ex.example\n"},
        {16396, false, "301781056140622e63a40e300c310a300806035504030c0178", "  ", 0,
         "  X509v3 CRL Certificate Issuer:\n" + S8 + "EMAIL: a@b.c\n" + S8 + "Directory: CN=x\n"},
        {16387, false, "0403010203", "  ", Z_ERR_BAD_DATA, "  X509v3 Subject Alternative Name:\n"},
        {16387, false, "3105820378797a", "  ", Z_ERR_BAD_DATA, "  X509v3 Subject Alternative Name:\n"},
        // Distribution points: reasons in two points each start without a separator; an issuer
        // follows its label on the same line at indent 12; a name relative to the issuer read as
        // a Name is no Name; a non-context element ends the printer.
        {16398, false, "30213018a012a010860e687474703a2f2f632f312e63726c8102056030058103070180", "  ", 0,
         "  X509v3 CRL Distribution Points:\n" + S8 + "URI: http://c/1.crl\n" + S8 +
             "Reasons: Key Compromise|CA Compromise\n" + S8 + "Reasons: Privilege Withdrawn|AA Compromise\n"},
        {16398, false, "300f300da20b8609687474703a2f2f692f", "  ", 0,
         "  X509v3 CRL Distribution Points:\n" + S8 + "Issuer:" + std::string(12, ' ') + "URI: http://i/\n"},
        {16398, false, "3010300ea00ca10a30080603550403130179", "  ", Z_ERR_BAD_DATA,
         "  X509v3 CRL Distribution Points:\n"},
        {16398, false, "300e3006810207800400300481020740", "  ", 0,
         "  X509v3 CRL Distribution Points:\n" + S8 + "Reasons: (unused)\n"},
        {16398, false, "30053003830100", "  ", Z_ERR_BAD_DATA, "  X509v3 CRL Distribution Points:\n"},
        // Certificate policies: the CPS pointer, a user notice with its reference and text, a
        // policy without qualifiers, an unknown qualifier as hex, and an empty qualifier list.
        {16399, false,
         "305130480604551d20003040301706082b06010505070201160b687474703a2f2f6370732f302506082b060105050702023019300d0c0"
         "34f726730060201010201020c084578706c69636974300506032a0304",
         "  ", 0,
         "  X509v3 Certificate Policies:\n" + S8 + "Policy Id: 2.5.29.32.0\n" + S8 + "    CPS: http://cps/\n" + S8 +
             "    User Notice:\n" + S8 + S8 + "Organization: Org\n" + S8 + S8 + "Number: 1, 2\n" + S8 + S8 +
             "Explicit\n" + S8 + "Policy Id: 1.2.3.4\n"},
        {16399, false, "3013301106032a0304300a300806032a03050401ff", "  ", 0,
         "  X509v3 Certificate Policies:\n" + S8 + "Policy Id: 1.2.3.4\n" + S8 + "    Qualifier Id: 2a:03:05:\n" +
             S8 + S8 + "ff:\n"},
        {16399, false, "3009300706032a03043000", "  ", Z_ERR_BAD_DATA,
         "  X509v3 Certificate Policies:\n" + S8 + "Policy Id: 1.2.3.4\n"},
        // Authority key identifier: key id at indent 12, the issuer as general names at indent
        // 12, the serial inline.
        {16400, false, "301980020102a110a40e300c310a300806035504030c0178820105", "  ", 0,
         "  X509v3 Authority Key Identifier:\n" + S8 + "Key Id:\n" + S8 + "    01:02:\n" + S8 + "Auth Issuer:\n" + S8 +
             "    Directory: CN=x\n" + S8 + "Auth Serial:  05:\n"},
        {16400, false, "3003830100", "  ", Z_ERR_BAD_DATA, "  X509v3 Authority Key Identifier:\n"},
        // OCSP CrlID: each field holds one element; another combination is refused.
        {16403, false, "3027a00d160b687474703a2f2f63726c2fa103020107a211180f32303236303130313030303030305a", "  ", 0,
         "  OCSP CRL:\n" + S8 + "URL: http://crl/\n" + S8 + "Number: 7\n" + S8 + "Issued Time: 20260101000000Z\n"},
        {16403, false, "3005a103160178", "  ", Z_ERR_BAD_DATA, "  OCSP CRL:\n"},
        // Authority information access: OCSP before CA issuers whatever the order, the first
        // description of each method only; a directory name at indent 16.
        {16405, false,
         "3043301606082b06010505073002860a687474703a2f2f63612f301806082b06010505073001860c687474703a2f2f6f6373702f300f"
         "06082b060105050730018103784079",
         "  ", 0, "  X509v3 Authority Info Access:\n" + S8 + "OCSP - URI=http://ocsp/\n" + S8 + "CA_ISSUER - URI=http://ca/\n"},
        {16405, false, "3011300f06082b060105050730018103784079", "  ", 0,
         "  X509v3 Authority Info Access:\n" + S8 + "OCSP - RFC822 Name=x@y\n"},
        {16405, false, "301c301a06082b06010505073002a40e300c310a300806035504030c0178", "  ", 0,
         "  X509v3 Authority Info Access:\n" + S8 + "    DirName:\n" + S8 + S8 + "CN=x\n"},
        {16405, false, "3005300306012a", "  ", Z_ERR_BAD_DATA, "  X509v3 Authority Info Access:\n"},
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
    EXPECT_EQ(print(cases[0], &status, 4097), "");
    EXPECT_EQ(status, Z_ERR_BAD_VALUE);
}

// Without a library context (the list printer's temporaries) names inside extensions are
// written as hex dumps at their indent.
TEST_F(ExtPrintTest, NamesWithoutLibraryPrintAsHex) {
    const std::vector<PrintCase> cases = {
        {16405, false, "301c301a06082b06010505073002a40e300c310a300806035504030c0178", "  ", 0,
         "  X509v3 Authority Info Access:\n" + S8 + "    DirName:\n" + S8 + S8 + "30:0c:31:0a:30:08:06:03:55:04:03:0c:01:78:\n"},
        {16398, false, "3010300ea00ca10a30080603550403130179", "  ", 0,
         "  X509v3 CRL Distribution Points:\n" + S8 + "30:0a:30:08:06:03:55:04:03:13:01:79:\n"},
    };
    for (const PrintCase& c : cases) {
        SCOPED_TRACE(c.valueHex);
        int status = -1;
        EXPECT_EQ(print(c, &status, ZI_PRINT_TEXT, false), c.expected);
        EXPECT_EQ(status, c.status);
    }
}

}  // namespace
}  // namespace zel::test
