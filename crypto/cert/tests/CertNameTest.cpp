// Distinguished names: DER round trips, the text forms against Python's and openssl's, the
// text parser against Python's, hashes against openssl, and editing entries.

#include "CertFixture.h"

#include "cert/names/cert_name.h"
#include "cert/names/cert_name_method.h"
#include "z_oid.h"

#include <algorithm>
#include <cstdio>
#include <sstream>

namespace zel::test {
namespace {

constexpr std::int32_t kCommonName = 13;  // commonName's index in the OID table

class CertNameTest : public CertTest {
protected:
    [[nodiscard]] int fromDer(const Bytes& der, ZEL::UniquePtr<Z_CERT_NAME>& holder) {
        return Z_CERT_NAME_from_binary(ctx, nullptr, 0, static_cast<std::uint32_t>(der.size()), der.data(), nullptr,
                                       holder.out());
    }
    [[nodiscard]] int fromText(const std::string& text, ZEL::UniquePtr<Z_CERT_NAME>& holder) {
        return zi_cert_name_from_text(ctx, nullptr, text.c_str(), holder.out());
    }
    std::string text(Z_CERT_NAME* name, std::int32_t form = 1, int* status = nullptr) {
        char buffer[2048] = {};
        const int rc = form == 1 ? Z_CERT_NAME_to_string(name, sizeof buffer, buffer)
                                 : zi_cert_name_to_text(name, form, sizeof buffer, buffer);
        if (status != nullptr) {
            *status = rc;
        } else {
            EXPECT_EQ(rc, 0);
        }
        return buffer;
    }
    Bytes der(Z_CERT_NAME* name) {
        std::uint32_t length = 0;
        EXPECT_EQ(Z_CERT_NAME_to_binary(name, 0, nullptr, &length), 0);
        Bytes out(length);
        EXPECT_EQ(Z_CERT_NAME_to_binary(name, length, out.data(), &length), 0);
        return out;
    }
    // Each entry as "type-oid-hex:tag:value-hex", DER order.
    std::vector<std::string> entries(Z_CERT_NAME* name) {
        std::vector<std::string> out;
        std::int32_t count = 0;
        EXPECT_EQ(Z_CERT_get_info(name, ZI_NAME_INFO_COUNT, &count), 0);
        for (std::int32_t i = 0; i < count; ++i) {
            ZI_NAME_ENTRY_AT at{i, nullptr};
            EXPECT_EQ(Z_CERT_get_info(name, ZI_NAME_INFO_ENTRY, &at), 0);
            ZEL::UniquePtr<Z_CERT_NAME_ENTRY> held(at.entry);
            Z_CERT_ITEM type{};
            Z_CERT_ITEM value{};
            EXPECT_EQ(at.entry->method->getInfo(at.entry, ZI_NAME_ENTRY_TYPE, &type), 0);
            EXPECT_EQ(at.entry->method->getInfo(at.entry, ZI_NAME_ENTRY_VALUE, &value), 0);
            out.push_back(toHex(type.data, type.length) + ":" + std::to_string(value.type) + ":" +
                          toHex(value.data, value.length));
        }
        return out;
    }
};

// Names built by Python's cryptography (string types of every kind, a surrogate pair, an
// unknown OID, characters that need escapes): each line is the name's DER in hex and its
// RFC 4514 text with this toolkit's short names.
const char* kPythonNames = R"PY(
from cryptography import x509
from cryptography.x509.oid import NameOID
from cryptography.x509.name import _ASN1Type
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives import hashes
import datetime
A = x509.NameAttribute
O = x509.ObjectIdentifier
over = {NameOID.EMAIL_ADDRESS: "EMAIL", NameOID.SERIAL_NUMBER: "SERIAL", NameOID.SURNAME: "SN",
        NameOID.GIVEN_NAME: "G", NameOID.TITLE: "T"}
names = [
    [A(NameOID.COUNTRY_NAME, "US"), A(NameOID.ORGANIZATION_NAME, "Acme"), A(NameOID.COMMON_NAME, "Joe")],
    [A(NameOID.COMMON_NAME, "Zo\u00eb \u65e5\u672c \U0001F600x", _type=_ASN1Type.BMPString)],
    [A(NameOID.COMMON_NAME, "\u00dcn\u00efcode \U0001F680", _type=_ASN1Type.UniversalString)],
    [A(O("1.2.3.4"), "odd"), A(NameOID.LOCALITY_NAME, "Caf\u00e9")],
    [A(NameOID.COMMON_NAME, 'a,b+c"d<e>f;g\\h')],
    [A(NameOID.COMMON_NAME, "#hash"), A(NameOID.ORGANIZATIONAL_UNIT_NAME, " lead"),
     A(NameOID.STATE_OR_PROVINCE_NAME, "trail ")],
    [A(NameOID.DOMAIN_COMPONENT, "example"), A(NameOID.DOMAIN_COMPONENT, "com"), A(NameOID.USER_ID, "jdoe"),
     A(NameOID.EMAIL_ADDRESS, "joe@example.com"), A(NameOID.SERIAL_NUMBER, "1234"),
     A(NameOID.SURNAME, "Doe"), A(NameOID.GIVEN_NAME, "J"), A(NameOID.TITLE, "Dr"),
     A(NameOID.STREET_ADDRESS, "1 Main St")],
    [A(NameOID.COMMON_NAME, "printable", _type=_ASN1Type.PrintableString),
     A(NameOID.ORGANIZATION_NAME, "ia5", _type=_ASN1Type.IA5String),
     A(NameOID.ORGANIZATIONAL_UNIT_NAME, "t61", _type=_ASN1Type.T61String)],
]
key = ec.generate_private_key(ec.SECP256R1())
now = datetime.datetime(2026, 1, 1)
for attrs in names:
    name = x509.Name(attrs)
    cert = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
            .serial_number(1).not_valid_before(now).not_valid_after(now + datetime.timedelta(days=1))
            .sign(key, hashes.SHA256()))
    parsed = x509.load_der_x509_certificate(cert.public_bytes(__import__("cryptography.hazmat.primitives.serialization", fromlist=["Encoding"]).Encoding.DER))
    print(parsed.subject.public_bytes().hex(), parsed.subject.rfc4514_string(over).encode("utf-8").hex())
)PY";

TEST_F(CertNameTest, PythonNamesRoundTripAndPrintAsPythonDoes) {
    std::istringstream lines(runPython(kPythonNames));
    std::string derHex;
    std::string textHex;
    int count = 0;
    while (lines >> derHex >> textHex) {
        const Bytes encodedName = fromHex(derHex);
        const Bytes expectedText = fromHex(textHex);
        SCOPED_TRACE(asText(expectedText));
        ZEL::UniquePtr<Z_CERT_NAME> holder;
        ASSERT_EQ(fromDer(encodedName, holder), 0);
        EXPECT_EQ(der(holder.get()), encodedName);
        EXPECT_EQ(text(holder.get()), asText(expectedText));
        ++count;
    }
    EXPECT_EQ(count, 8);
}

// A multi-valued RDN from Python prints joined by '+' as openssl prints it, and keeps its DER.
TEST_F(CertNameTest, MultiValuedRdnPrintsAsOpensslDoes) {
    const char* script = R"PY(
from cryptography import x509
from cryptography.x509.oid import NameOID
A = x509.NameAttribute
name = x509.Name([x509.RelativeDistinguishedName([A(NameOID.COUNTRY_NAME, "US")]),
                  x509.RelativeDistinguishedName([A(NameOID.ORGANIZATION_NAME, "Acme"),
                                                  A(NameOID.ORGANIZATIONAL_UNIT_NAME, "Lab")]),
                  x509.RelativeDistinguishedName([A(NameOID.COMMON_NAME, "Joe")])])
print(name.public_bytes().hex())
)PY";
    const std::string printed = runPython(script);
    const Bytes encodedName = fromHex(printed.substr(0, printed.find('\n')));
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    // openssl prints the same DER in its RFC 2253 form when it stands as a certificate's subject.
    ZEL::UniquePtr<Z_CERT> cert;
    ASSERT_EQ(decode(fileBytes(dir / "cert.der"), cert), 0);
    ZEL::UniquePtr<Z_CERT_NAME> holder;
    ASSERT_EQ(fromDer(encodedName, holder), 0);
    ZEL::UniquePtr<Z_PKEY> key;
    privateKey(dir / "key.pem", key);
    ASSERT_EQ(Z_CERT_set_info(cert.get(), Z_CERT_INFO_SUBJECT_NAME, holder.get()), 0);
    ASSERT_EQ(Z_CERT_sign(cert.get(), key.get(), 130), 0);
    writeFile(dir / "multi.der", asText(encoded(cert.get())));
    const std::string expected = runOpenssl({"x509", "-inform", "DER", "-in", (dir / "multi.der").string(), "-noout",
                                             "-subject", "-nameopt", "RFC2253,-esc_msb"});
    EXPECT_EQ("subject=" + text(holder.get()) + "\n", expected);
    EXPECT_EQ(der(holder.get()), encodedName);
    EXPECT_EQ(typedInfo(cert.get(), Z_CERT_INFO_SUBJECT), encodedName);
    char subject[256] = {};
    ASSERT_EQ(Z_CERT_subject_to_string(cert.get(), sizeof subject, subject), 0);
    EXPECT_EQ(std::string(subject), text(holder.get()));
}

TEST_F(CertNameTest, HashesEqualOpenssl) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    ZEL::UniquePtr<Z_CERT> cert;
    ASSERT_EQ(decode(fileBytes(dir / "cert.der"), cert), 0);
    ZEL::UniquePtr<Z_CERT_NAME> subject;
    ASSERT_EQ(Z_CERT_get_subject_name(cert.get(), nullptr, 0, subject.out()), 0);
    std::uint32_t md5Hash = 0;
    ASSERT_EQ(Z_CERT_get_info(subject.get(), ZI_NAME_INFO_HASH_MD5, &md5Hash), 0);
    char printed[16];
    std::snprintf(printed, sizeof printed, "%08x\n", md5Hash);
    EXPECT_EQ(std::string(printed),
              runOpenssl({"x509", "-in", (dir / "cert.pem").string(), "-noout", "-subject_hash_old"}));
    const Bytes subjectDer = typedInfo(cert.get(), Z_CERT_INFO_SUBJECT);
    const Bytes sha1 = asBytes(runOpenssl({"dgst", "-sha1", "-binary"}, asText(subjectDer)));
    const std::uint32_t expected = sha1[0] | (sha1[1] << 8) | (sha1[2] << 16) | (static_cast<std::uint32_t>(sha1[3]) << 24);
    for (std::int32_t id : {ZI_NAME_INFO_HASH_SHA1, ZI_NAME_INFO_HASH_SHA1_ALT}) {
        std::uint32_t hash = 0;
        ASSERT_EQ(Z_CERT_get_info(subject.get(), id, &hash), 0);
        EXPECT_EQ(hash, expected);
    }
}

// The parser and Python's agree on the types and values of every entry.
TEST_F(CertNameTest, ParserAgreesWithPython) {
    const std::vector<std::string> texts = {
        "CN=Joe,O=Acme,C=US", "CN=a\\,b", "DC=example,DC=com", "UID=jdoe,CN=J",
        "1.2.3.4=odd,CN=x", "CN=Caf\xc3\xa9,L=M\xc3\xbcnchen", "CN=a\\+b\\;c",
        // The attribute names of the preferred-tag table, which Python knows through overrides.
        "emailAddress=joe@example.com,CN=x", "EmailAddress=a@b", "countryName=US,serialNumber=1234",
        "domainComponent=example,userID=jdoe",
    };
    std::string script = R"PY(
import sys
from cryptography import x509
from cryptography.x509.oid import NameOID
over = {"emailAddress": NameOID.EMAIL_ADDRESS, "EmailAddress": NameOID.EMAIL_ADDRESS,
        "countryName": NameOID.COUNTRY_NAME, "serialNumber": NameOID.SERIAL_NUMBER,
        "domainComponent": NameOID.DOMAIN_COMPONENT, "userID": NameOID.USER_ID}
for text in sys.argv[1:]:
    name = x509.Name.from_rfc4514_string(text, over)
    print(";".join(a.oid.dotted_string + "=" + a.value.encode("utf-8").hex() for a in name))
)PY";
    std::vector<std::string> argv = {kSystemPython, "-c", script};
    argv.insert(argv.end(), texts.begin(), texts.end());
    const ProcessResult r = runProcess(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    for (const std::string& t : texts) {
        SCOPED_TRACE(t);
        std::string expected;
        std::getline(lines, expected);
        ZEL::UniquePtr<Z_CERT_NAME> holder;
        ASSERT_EQ(fromText(t, holder), 0);
        std::string ours;
        std::int32_t count = 0;
        ASSERT_EQ(Z_CERT_get_info(holder.get(), ZI_NAME_INFO_COUNT, &count), 0);
        for (std::int32_t i = 0; i < count; ++i) {
            const Z_ITEM* type = zi_cert_name_node(holder.get(), zi_name_type_id(i));
            const Z_ITEM* value = zi_cert_name_node(holder.get(), zi_name_value_id(i));
            char dotted[128];
            ASSERT_EQ(Z_OID_to_string(type->data, type->length, sizeof dotted, dotted), 0);
            if (i > 0) ours += ";";
            ours += std::string(dotted) + "=" + toHex(value->data, static_cast<std::size_t>(value->length));
        }
        EXPECT_EQ(ours, expected);
    }
}

// The cases the design names, one row each: text in, then the entries (type:tag:value) or code.
TEST_F(CertNameTest, TextInputCases) {
    struct Case {
        std::string text;
        int status;
        std::vector<std::string> entries;  // DER order
        std::string printed;               // standard form, when it is checked
    };
    const std::string cn = "550403";
    const std::vector<Case> cases = {
        {"CN=Joe, O=Acme, C=US", 0, {"550406:19:5553", "55040a:19:41636d65", cn + ":19:4a6f65"}, "CN=Joe,O=Acme,C=US"},
        {"CN=a+SN=b", 10022, {}, ""},
        {"oid.2.5.4.3=x", 0, {cn + ":19:78"}, "CN=x"},
        {"2.5.4.3=x", 0, {cn + ":19:78"}, "CN=x"},
        {"cn=x", 0, {cn + ":19:78"}, "CN=x"},
        {"EMAIL=joe", 0, {"2a864886f70d010901:22:6a6f65"}, "EMAIL=joe"},
        {"emailAddress=joe", 0, {"2a864886f70d010901:22:6a6f65"}, "EMAIL=joe"},
        {"EmailAddress=joe", 0, {"2a864886f70d010901:22:6a6f65"}, "EMAIL=joe"},
        {"countryName=US", 0, {"550406:19:5553"}, "C=US"},
        {"serialNumber=12a", 0, {"550405:19:313261"}, "SERIAL=12a"},
        {"domainComponent=com", 0, {"0992268993f22c640119:22:636f6d"}, "DC=com"},
        {"userID=j&d", 0, {"0992268993f22c640101:22:6a2664"}, "UID=j&d"},
        {"emailAddres=joe", 10008, {}, ""},
        {"CN=a&b", 0, {cn + ":12:612662"}, "CN=a&b"},
        {"CN=ab", 0, {cn + ":19:6162"}, "CN=ab"},
        {"CN=#0c03616263", 0, {cn + ":12:616263"}, "CN=abc"},
        {"CN=#0c0361626364", 10022, {}, ""},
        {"CN=#0c0", 10022, {}, ""},
        {"CN=a\\2cb", 0, {cn + ":19:612c62"}, "CN=a\\,b"},
        {"CN=a\\ ", 10022, {}, ""},
        {"CN=x\\", 10022, {}, ""},
        {"NOSUCH=x", 10008, {}, ""},
        {"CN", 10022, {}, ""},
        {"CN=\\ lead", 0, {cn + ":19:206c656164"}, "CN=\\ lead"},
        {"CN=\\#x", 0, {cn + ":12:2378"}, "CN=\\#x"},
        {"", 0, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ZEL::UniquePtr<Z_CERT_NAME> holder;
        const int rc = fromText(c.text, holder);
        EXPECT_EQ(rc, c.status);
        if (rc != 0) {
            EXPECT_EQ(holder.get(), nullptr);
            continue;
        }
        EXPECT_EQ(entries(holder.get()), c.entries);
        EXPECT_EQ(text(holder.get()), c.printed);
    }
}

// Text naming its attributes as the tables do gives the DER openssl writes for the same
// attributes (openssl picks the same string types for these four, not for commonName), and the
// semicolon form names the e-mail address as its table does.
TEST_F(CertNameTest, TableAttributeNamesGiveOpensslsDer) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    runOpenssl({"req", "-new", "-key", (dir / "key.pem").string(), "-outform", "DER", "-out",
                (dir / "req.der").string(), "-subj",
                "/emailAddress=joe@example.com/countryName=US/serialNumber=1234/domainComponent=example"});
    const std::string script = R"PY(
import sys
from cryptography import x509
print(x509.load_der_x509_csr(open(sys.argv[1], "rb").read()).subject.public_bytes().hex())
)PY";
    const ProcessResult r = runProcess({kSystemPython, "-c", script, (dir / "req.der").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    ZEL::UniquePtr<Z_CERT_NAME> holder;
    ASSERT_EQ(fromText("domainComponent=example,serialNumber=1234,countryName=US,emailAddress=joe@example.com", holder),
              0);
    EXPECT_EQ(toHex(der(holder.get())) + "\n", r.out);
    EXPECT_EQ(text(holder.get(), 2), "EmailAddress=joe@example.com;C=US;55:04:05=1234;"
                                    "09:92:26:89:93:F2:2C:64:01:19=example");
}

// A name finds the module's methods through its own context and kind: the records the context
// answers for kind 0, the text printer among them.
TEST_F(CertNameTest, MethodsFoundThroughTheName) {
    ZEL::UniquePtr<Z_CERT_NAME> holder;
    ASSERT_EQ(fromText("CN=a", holder), 0);
    for (const std::int32_t method : {ZI_CERT_M_NAME_TO_DER, ZI_CERT_M_NAME_TO_TEXT, ZI_CERT_M_NAME_ENTRY_EDIT}) {
        SCOPED_TRACE(method);
        const void* found = nullptr;
        const void* expected = nullptr;
        ASSERT_EQ(zi_cert_name_get_method(holder.get(), method, &found), 0);
        ASSERT_EQ(zi_cert_ctx_get_method(ctx, method, Z_CERT_TYPE_NONE, &expected), 0);
        EXPECT_EQ(found, expected);
    }
    const void* printer = nullptr;
    ASSERT_EQ(zi_cert_name_get_method(holder.get(), ZI_CERT_M_NAME_TO_TEXT, &printer), 0);
    char buffer[16] = {};
    ASSERT_EQ(zi_cert_op<int (*)(Z_CERT_NAME*, std::int32_t, std::uint32_t, char*)>(printer, 0)(holder.get(), 1,
                                                                                              sizeof buffer, buffer),
              0);
    EXPECT_STREQ(buffer, "CN=a");
    const void* none = nullptr;
    EXPECT_EQ(zi_cert_name_get_method(nullptr, ZI_CERT_M_NAME_TO_TEXT, &none), 10017);
    EXPECT_EQ(zi_cert_name_get_method(holder.get(), ZI_CERT_M_NAME_TO_TEXT, nullptr), 10017);
}

TEST_F(CertNameTest, Utf8DefaultOfTheContext) {
    std::int32_t flags = 1;
    ASSERT_EQ(Z_CERT_set_info(ctx, Z_CERT_CTX_INFO_FLAGS, &flags), 0);
    ZEL::UniquePtr<Z_CERT_NAME> holder;
    ASSERT_EQ(fromText("CN=ab,C=US", holder), 0);
    EXPECT_EQ(entries(holder.get()), (std::vector<std::string>{"550406:19:5553", "550403:12:6162"}));
}

TEST_F(CertNameTest, SemicolonFormAndShortBuffers) {
    ZEL::UniquePtr<Z_CERT_NAME> holder;
    ASSERT_EQ(fromText("CN=Joe,C=US", holder), 0);
    EXPECT_EQ(text(holder.get(), 2), "C=US;CN=Joe");
    ZEL::UniquePtr<Z_CERT_NAME> serial;
    ASSERT_EQ(fromText("SERIAL=12,CN=a", serial), 0);
    EXPECT_EQ(text(serial.get(), 2), "CN=a;55:04:05=12");
    // "CN=Joe,C=US" needs 12 octets with its terminator.
    char buffer[12];
    EXPECT_EQ(Z_CERT_NAME_to_string(holder.get(), sizeof buffer, buffer), 0);
    EXPECT_EQ(Z_CERT_NAME_to_string(holder.get(), sizeof buffer - 1, buffer), 10016);
    EXPECT_EQ(std::string(buffer), "CN=Joe,C=U");
}

TEST_F(CertNameTest, InsertingNeverJoinsTheDisplacedEntrysRdn) {
    ZEL::UniquePtr<Z_CERT_NAME> holder;
    ASSERT_EQ(fromText("CN=Joe,O=Acme,C=US", holder), 0);
    ZEL::UniquePtr<Z_CERT_NAME> other;
    ASSERT_EQ(fromText("OU=Lab", other), 0);
    ZI_NAME_ENTRY_AT at{0, nullptr};
    ASSERT_EQ(Z_CERT_get_info(other.get(), ZI_NAME_INFO_ENTRY, &at), 0);
    ZEL::UniquePtr<Z_CERT_NAME_ENTRY> entry(at.entry);
    ZI_NAME_ENTRY_AT insert{1, entry.get()};
    ASSERT_EQ(Z_CERT_set_info(holder.get(), ZI_NAME_INFO_ENTRY, &insert), 0);
    EXPECT_EQ(text(holder.get()), "CN=Joe,O=Acme,OU=Lab,C=US");
    ZI_NAME_ENTRY_AT tooFar{5, entry.get()};
    EXPECT_EQ(Z_CERT_set_info(holder.get(), ZI_NAME_INFO_ENTRY, &tooFar), 10018);
    ZI_NAME_ENTRY_AT remove{0, nullptr};
    ASSERT_EQ(Z_CERT_set_info(holder.get(), ZI_NAME_INFO_ENTRY, &remove), 0);
    EXPECT_EQ(text(holder.get()), "CN=Joe,O=Acme,OU=Lab");
    // The DER written now is the entries one per RDN, as openssl reads them.
    const Bytes written = der(holder.get());
    ZEL::UniquePtr<Z_CERT_NAME> again;
    ASSERT_EQ(fromDer(written, again), 0);
    EXPECT_EQ(text(again.get()), "CN=Joe,O=Acme,OU=Lab");
    // Removing from a name that never held an entry has no count; from an empty text, a bad index.
    void* fresh = nullptr;
    ASSERT_EQ(ctx->method->newName(ctx, nullptr, &fresh), 0);
    ZEL::UniquePtr<Z_CERT_NAME> empty(static_cast<Z_CERT_NAME*>(fresh));
    EXPECT_EQ(zi_cert_name_remove(empty.get(), 0), 10001);
    ZEL::UniquePtr<Z_CERT_NAME> parsedEmpty;
    ASSERT_EQ(fromText("", parsedEmpty), 0);
    EXPECT_EQ(zi_cert_name_remove(parsedEmpty.get(), 0), 10018);
}

// A name entry's table has three slots (free, get and set info): the dispatchers that reach
// the fourth and fifth slot, or the third as a control, find an empty slot there (10011).
TEST_F(CertNameTest, EntriesAnswerDispatchersBeyondTheirThreeSlots) {
    ZEL::UniquePtr<Z_CERT_NAME> holder;
    ASSERT_EQ(fromText("CN=Joe", holder), 0);
    ZI_NAME_ENTRY_AT at{0, nullptr};
    ASSERT_EQ(Z_CERT_get_info(holder.get(), ZI_NAME_INFO_ENTRY, &at), 0);
    ZEL::UniquePtr<Z_CERT_NAME_ENTRY> entry(at.entry);
    Z_CERT_ITEM value{};
    EXPECT_EQ(Z_CERT_get_info(entry.get(), ZI_NAME_ENTRY_VALUE, &value), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(Z_CERT_set_info(entry.get(), ZI_NAME_ENTRY_VALUE, &value), Z_ERR_NOT_SUPPORTED);
    EXPECT_EQ(Z_CERT_reference(entry.get()), Z_ERR_NOT_SUPPORTED);
    // The entry's own slots still answer.
    ASSERT_EQ(entry.get()->method->getInfo(entry.get(), ZI_NAME_ENTRY_VALUE, &value), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data), value.length), "Joe");
}

// A name decoded from DER takes an entry without losing one first: what it writes afterwards
// is the new name, as Python's cryptography encodes it, not the DER it was read from (the text
// parser writes a common name made of printable characters as a PrintableString).
TEST_F(CertNameTest, InsertIntoADecodedNameWritesTheNewName) {
    const std::string out = runPython(
        "from cryptography import x509\n"
        "from cryptography.x509.oid import NameOID as N\n"
        "from cryptography.x509.name import _ASN1Type\n"
        "A = x509.NameAttribute\n"
        "print(x509.Name([A(N.COUNTRY_NAME, 'US'), A(N.ORGANIZATION_NAME, 'Acme')]).public_bytes().hex())\n"
        "print(x509.Name([A(N.COUNTRY_NAME, 'US'), A(N.ORGANIZATION_NAME, 'Acme'),\n"
        "                 A(N.COMMON_NAME, 'Joe', _type=_ASN1Type.PrintableString)]).public_bytes().hex())\n");
    std::istringstream lines(out);
    std::string beforeHex, afterHex;
    ASSERT_TRUE(lines >> beforeHex >> afterHex);
    ZEL::UniquePtr<Z_CERT_NAME> holder;
    ASSERT_EQ(fromDer(fromHex(beforeHex), holder), 0);
    ZEL::UniquePtr<Z_CERT_NAME> other;
    ASSERT_EQ(fromText("CN=Joe", other), 0);
    ZI_NAME_ENTRY_AT at{0, nullptr};
    ASSERT_EQ(Z_CERT_get_info(other.get(), ZI_NAME_INFO_ENTRY, &at), 0);
    ZEL::UniquePtr<Z_CERT_NAME_ENTRY> entry(at.entry);
    ZI_NAME_ENTRY_AT insert{2, entry.get()};
    ASSERT_EQ(Z_CERT_set_info(holder.get(), ZI_NAME_INFO_ENTRY, &insert), 0);
    EXPECT_EQ(toHex(der(holder.get())), afterHex);
}

TEST_F(CertNameTest, FindEntryByAttribute) {
    ZEL::UniquePtr<Z_CERT_NAME> holder;
    ASSERT_EQ(fromText("CN=first,O=x,CN=second", holder), 0);
    ZEL::UniquePtr<Z_CERT_NAME_ENTRY> second;
    ASSERT_EQ(Z_CERT_NAME_find_entry(holder.get(), 0, kCommonName, 1, second.out()), 0);
    Z_CERT_ITEM value{};
    ASSERT_EQ(second.get()->method->getInfo(second.get(), ZI_NAME_ENTRY_VALUE, &value), 0);
    EXPECT_EQ(std::string(value.data, value.data + value.length), "first");
    ZEL::UniquePtr<Z_CERT_NAME_ENTRY> none;
    EXPECT_EQ(Z_CERT_NAME_find_entry(holder.get(), 0, kCommonName, 2, none.out()), 10008);
}

TEST_F(CertNameTest, PartialWideCharactersPrintOctetByOctet) {
    // CN as a BMPString of three octets: one whole character and one partial.
    const Bytes nameDer = fromHex("300e310c300a06035504031e03004100");
    ZEL::UniquePtr<Z_CERT_NAME> holder;
    ASSERT_EQ(fromDer(Bytes(nameDer.begin(), nameDer.end() - 1), holder), 10022);
    const Bytes odd = fromHex("300d310b300906035504031e020041");
    ASSERT_EQ(fromDer(odd, holder), 0);
    EXPECT_EQ(text(holder.get()), "CN=A");
    ZEL::UniquePtr<Z_CERT_NAME> partial;
    ASSERT_EQ(fromDer(fromHex("300e310c300a06035504031e03004142"), partial), 0);
    EXPECT_EQ(text(partial.get()), "CN=A\\x42");
}

// Values of every class and form keep their whole identifier octet as the tag, with their RDN
// numbers; the DER is kept while nothing changes, and once an entry is taken out and put back
// the entries are written one SET each with those octets. Python builds the name, the rows
// and the one-SET-per-entry form.
const char* kIdentifierNames = R"PY(
from asn1crypto import core, parser

def raw(class_, tag, method, contents):
    return core.Asn1Value(class_=class_, tag=tag, method=method, contents=contents).dump()

def seq(parts):
    return raw("universal", 16, "constructed", b"".join(parts))

def set_of(parts):
    return raw("universal", 17, "constructed", b"".join(sorted(parts)))

inner = core.UTF8String("in").dump()
values = [
    ("2.5.4.3", core.UTF8String("Joe").dump()),
    ("1.2.3.4", core.OctetString(b"\x00\xff").dump()),
    ("1.2.3.5", seq([inner])),
    ("1.2.3.6", raw("context", 0, "constructed", inner)),
    ("1.2.3.7", raw("context", 1, "primitive", b"ab")),
    ("1.2.3.8", raw("application", 30, "primitive", b"")),
    ("1.2.3.9", raw("private", 5, "constructed", inner + inner)),
]
atvs = [seq([core.ObjectIdentifier(o).dump(), v]) for o, v in values]
# The second RDN holds two values.
rdns = [[atvs[0]], [atvs[1], atvs[2]], [atvs[3]], [atvs[4]], [atvs[5]], [atvs[6]]]
print(seq([set_of(r) for r in rdns]).hex())
rows = []
for number, rdn in enumerate(rdns):
    for a in sorted(rdn):
        pair = parser.parse(a)[4]
        oid, rest = parser.parse(pair), pair[len(parser.parse(pair)[3]) + len(parser.parse(pair)[4]):]
        value = parser.parse(rest)
        rows.append((oid[4].hex(), rest[0], value[4].hex(), number, a))
print(seq([set_of([r[4]]) for r in rows]).hex())
for r in rows:
    print("%s:%d:%s:%d" % r[:4])
)PY";

TEST_F(CertNameTest, EveryIdentifierOctetIsKeptAndWrittenBack) {
    std::istringstream lines(runPython(kIdentifierNames));
    std::string nameHex;
    std::string flatHex;
    ASSERT_TRUE(lines >> nameHex >> flatHex);
    std::vector<std::string> expected;
    for (std::string row; lines >> row;) expected.push_back(row);
    ASSERT_EQ(expected.size(), 7u);
    const Bytes encodedName = fromHex(nameHex);
    ZEL::UniquePtr<Z_CERT_NAME> holder;
    ASSERT_EQ(fromDer(encodedName, holder), 0);
    std::vector<std::string> rows = entries(holder.get());
    ASSERT_EQ(rows.size(), expected.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Z_ITEM* rdn = zi_cert_name_node(holder.get(), zi_name_rdn_id(static_cast<std::int32_t>(i)));
        ASSERT_NE(rdn, nullptr);
        rows[i] += ":" + std::to_string(rdn->length);
    }
    EXPECT_EQ(rows, expected);
    EXPECT_EQ(der(holder.get()), encodedName);

    ZI_NAME_ENTRY_AT first{0, nullptr};
    ASSERT_EQ(Z_CERT_get_info(holder.get(), ZI_NAME_INFO_ENTRY, &first), 0);
    ZEL::UniquePtr<Z_CERT_NAME_ENTRY> entry(first.entry);
    ZI_NAME_ENTRY_AT remove{0, nullptr};
    ASSERT_EQ(Z_CERT_set_info(holder.get(), ZI_NAME_INFO_ENTRY, &remove), 0);
    ZI_NAME_ENTRY_AT insert{0, entry.get()};
    ASSERT_EQ(Z_CERT_set_info(holder.get(), ZI_NAME_INFO_ENTRY, &insert), 0);
    ASSERT_EQ(zi_cert_name_node(holder.get(), ZI_NAME_DER), nullptr);
    const Bytes flat = fromHex(flatHex);
    // Asking the length leaves nothing kept; writing into a buffer one octet short is refused.
    std::uint32_t length = 0;
    ASSERT_EQ(Z_CERT_NAME_to_binary(holder.get(), 0, nullptr, &length), 0);
    EXPECT_EQ(length, flat.size());
    EXPECT_EQ(zi_cert_name_node(holder.get(), ZI_NAME_DER), nullptr);
    Bytes shortBuffer(flat.size() - 1);
    EXPECT_EQ(Z_CERT_NAME_to_binary(holder.get(), static_cast<std::uint32_t>(shortBuffer.size()), shortBuffer.data(),
                                    &length),
              10016);
    EXPECT_EQ(der(holder.get()), flat);
    const Z_ITEM* kept = zi_cert_name_node(holder.get(), ZI_NAME_DER);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(Bytes(kept->data, kept->data + kept->length), flat);
    ZEL::UniquePtr<Z_CERT_NAME> again;
    ASSERT_EQ(fromDer(flat, again), 0);
    EXPECT_EQ(entries(again.get()), entries(holder.get()));
}

// Names that are not the structure, or not in DER, built by Python with asn1crypto (the BER
// headers by hand): each is refused with the malformed-data code and no name.
const char* kMalformedNames = R"PY(
from asn1crypto import core

class Atv(core.Sequence):
    _fields = [("type", core.ObjectIdentifier), ("value", core.Any)]

class Rdn(core.SetOf):
    _child_spec = Atv

class Name(core.SequenceOf):
    _child_spec = Rdn

def raw(class_, tag, method, contents):
    return core.Asn1Value(class_=class_, tag=tag, method=method, contents=contents).dump()

def seq(*parts):
    return raw("universal", 16, "constructed", b"".join(parts))

def set_(*parts):
    return raw("universal", 17, "constructed", b"".join(parts))

cn = core.ObjectIdentifier("2.5.4.3").dump()
joe = core.UTF8String("Joe").dump()
good = Name([Rdn([Atv({"type": "2.5.4.3", "value": core.Any.load(joe)})])]).dump()
cases = {
    "empty-set": seq(set_()),
    "type-only": seq(set_(seq(cn))),
    "three-members": seq(set_(seq(cn, joe, joe))),
    "type-not-oid": seq(set_(seq(core.Integer(3).dump(), joe))),
    "oid-constructed": seq(set_(seq(raw("universal", 6, "constructed", core.UTF8String("x").dump()), joe))),
    "high-tag-value": seq(set_(seq(cn, raw("application", 40, "primitive", b"Joe")))),
    "rdn-not-a-set": seq(seq(seq(cn, joe))),
    "set-primitive": seq(raw("universal", 17, "primitive", seq(cn, joe))),
    "pair-primitive": seq(set_(raw("universal", 16, "primitive", cn + joe))),
    "outer-set": set_(set_(seq(cn, joe))),
    # Headers that are BER but not DER: a long length form for a short length, an indefinite length.
    "long-length": b"\x30\x81" + bytes([len(good) - 2]) + good[2:],
    "indefinite": b"\x30\x80" + good[2:] + b"\x00\x00",
    "truncated": good[:-1],
}
for label, der in cases.items():
    print(label, der.hex())
print("good", good.hex())
)PY";

TEST_F(CertNameTest, MalformedNamesAreRefused) {
    std::istringstream lines(runPython(kMalformedNames));
    std::string label;
    std::string hex;
    int refused = 0;
    while (lines >> label >> hex) {
        SCOPED_TRACE(label);
        const Bytes input = fromHex(hex);
        ZEL::UniquePtr<Z_CERT_NAME> holder;
        const int rc = fromDer(input, holder);
        if (label == "good") {
            EXPECT_EQ(rc, 0);
            continue;
        }
        EXPECT_EQ(rc, 10022);
        EXPECT_EQ(holder.get(), nullptr);
        ++refused;
    }
    EXPECT_EQ(refused, 13);
}

// Flags 1 leave the entries in the caller's bytes, any other flags give the name bytes of its
// own; both report the name's own length when more input follows it.
TEST_F(CertNameTest, SharedOrOwnBytesAndTheConsumedLength) {
    const std::string script = R"PY(
from cryptography import x509
from cryptography.x509.oid import NameOID
A = x509.NameAttribute
print(x509.Name([A(NameOID.COUNTRY_NAME, "US"), A(NameOID.COMMON_NAME, "Joe")]).public_bytes().hex())
)PY";
    const std::string printed = runPython(script);
    const Bytes encodedName = fromHex(printed.substr(0, printed.find('\n')));
    for (const std::int32_t flags : {0, 1}) {
        SCOPED_TRACE(flags);
        Bytes input = encodedName;
        input.insert(input.end(), {0x04, 0x01, 0x00});
        ZEL::UniquePtr<Z_CERT_NAME> holder;
        std::uint32_t consumed = 0;
        ASSERT_EQ(Z_CERT_NAME_from_binary(ctx, nullptr, flags, static_cast<std::uint32_t>(input.size()), input.data(),
                                          &consumed, holder.out()),
                  0);
        EXPECT_EQ(consumed, encodedName.size());
        const Z_ITEM* value = zi_cert_name_node(holder.get(), zi_name_value_id(1));
        ASSERT_NE(value, nullptr);
        const bool inInput = value->data >= input.data() && value->data < input.data() + input.size();
        EXPECT_EQ(inInput, flags == 1);
        if (flags == 1) continue;
        std::fill(input.begin(), input.end(), 0);
        EXPECT_EQ(text(holder.get()), "CN=Joe,C=US");
        EXPECT_EQ(der(holder.get()), encodedName);
    }
}

// Values the text parser takes as hexadecimal DER without looking inside: a constructed value
// is written only when its content is elements in DER, and an end-of-contents pair never, since
// neither could be read back. What is written decodes to the same entries; Python builds the
// DER expected of the writable ones.
TEST_F(CertNameTest, UnreadableValuesAreNotWritten) {
    const std::string script = R"PY(
import sys
from asn1crypto import core
def raw(tag, contents):
    return core.Asn1Value(class_="universal", tag=tag, method="constructed", contents=contents).dump()
for value in sys.argv[1:]:
    pair = raw(16, core.ObjectIdentifier("1.2.3.4").dump() + bytes.fromhex(value))
    print(raw(16, raw(17, pair)).hex())
)PY";
    struct Case {
        std::string value;  // the value's DER in hex, as the text gives it
        int status;
    };
    const std::vector<Case> cases = {
        {"2c03696263", 10022},        // a constructed UTF8String whose content is not an element
        {"0000", 10022},              // end of contents
        {"300404810100", 10022},      // an element inside with a length longer than it needs
        {"a0050c01610500", 0},        // [0] holding a UTF8String and a NULL
        {"2c030c0161", 0},            // a constructed UTF8String of one segment
        {"3000", 0},                  // an empty SEQUENCE
    };
    std::vector<std::string> argv = {kSystemPython, "-c", script};
    for (const Case& c : cases) {
        if (c.status == 0) argv.push_back(c.value);
    }
    const ProcessResult r = runProcess(argv);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream expected(r.out);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        ZEL::UniquePtr<Z_CERT_NAME> holder;
        ASSERT_EQ(fromText("1.2.3.4=#" + c.value, holder), 0);
        std::uint32_t length = 0;
        ASSERT_EQ(Z_CERT_NAME_to_binary(holder.get(), 0, nullptr, &length), c.status);
        if (c.status != 0) continue;
        std::string hex;
        ASSERT_TRUE(std::getline(expected, hex));
        const Bytes written = der(holder.get());
        EXPECT_EQ(toHex(written), hex);
        ZEL::UniquePtr<Z_CERT_NAME> again;
        ASSERT_EQ(fromDer(written, again), 0);
        EXPECT_EQ(entries(again.get()), entries(holder.get()));
    }
}

}  // namespace
}  // namespace zel::test
