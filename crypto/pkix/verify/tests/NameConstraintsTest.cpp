// Name constraints: the matching rules of RFC 5280 4.2.1.10 with host names compared without
// case and directory names by RDN prefix (directory names' DER from Python's cryptography), and
// chains made by the openssl command judged by `openssl verify` as well: permitted and excluded
// DNS names, e-mail domains, the excluded name in capitals, and a commonName that holds ",O=...".

#include "VerifyFixture.h"

#include "pkix/verify/name_constraints.h"

namespace zel::test {
namespace {

ZiNcBytes text(const std::string& value) { return ZiNcBytes(value.begin(), value.end()); }

// A Name's DER from an RFC 4514 string, by Python's cryptography.
ZiNcBytes nameDer(const std::string& rfc4514) {
    const std::string hex = runPython(
        "from cryptography import x509\n"
        "print(x509.Name.from_rfc4514_string('" +
        rfc4514 + "').public_bytes().hex())\n");
    ZiNcBytes out;
    for (std::size_t i = 0; i + 1 < hex.size() && hex[i] != '\n'; i += 2)
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    return out;
}

struct MatchRow {
    std::int32_t form;
    ZiNcBytes constraint;
    ZiNcBytes value;
    bool matches;
};

TEST(NameConstraintMatchTest, RulesOfEachForm) {
    const ZiNcBytes ipNet = {192, 168, 0, 0, 255, 255, 0, 0};
    // RFC 4514 strings list the last RDN first: "CN=x,O=Zel" is the sequence O=Zel, CN=x.
    const std::vector<MatchRow> rows = {
        {ZI_NC_DNS, text("example.com"), text("example.com"), true},
        {ZI_NC_DNS, text("example.com"), text("www.example.com"), true},
        {ZI_NC_DNS, text("example.com"), text("WWW.Example.COM"), true},
        {ZI_NC_DNS, text("EXAMPLE.com"), text("host.example.com"), true},
        {ZI_NC_DNS, text("example.com"), text("badexample.com"), false},
        {ZI_NC_RFC822, text(".example.com"), text("a@mail.example.com"), true},
        {ZI_NC_RFC822, text(".example.com"), text("a@example.com"), false},
        {ZI_NC_RFC822, text("example.com"), text("a@EXAMPLE.com"), true},
        {ZI_NC_RFC822, text("example.com"), text("a@mail.example.com"), false},
        {ZI_NC_RFC822, text("a@example.com"), text("a@Example.Com"), true},
        {ZI_NC_RFC822, text("a@example.com"), text("b@example.com"), false},
        {ZI_NC_URI, text(".example.com"), text("https://user@www.example.com:8443/path"), true},
        {ZI_NC_URI, text("example.com"), text("https://user@www.example.com:8443/path"), false},
        {ZI_NC_URI, text("example.com"), text("http://EXAMPLE.com/"), true},
        {ZI_NC_URI, text("example.com"), text("http://ex%61mple.com/"), true},
        {ZI_NC_URI, text("example.com"), text("http://ex%zzmple.com/"), false},
        {ZI_NC_URI, text("example.com"), text("example.com"), false},
        {ZI_NC_IP, ipNet, {192, 168, 7, 1}, true},
        {ZI_NC_IP, ipNet, {192, 169, 0, 1}, false},
        {ZI_NC_IP, {10, 0, 0, 1}, {10, 0, 0, 1}, true},
        {ZI_NC_IP, {10, 0, 0, 1}, {10, 0, 0, 1, 0}, false},
        {ZI_NC_DIRECTORY, nameDer("O=Zel"), nameDer("CN=Leaf,O=Zel"), true},
        {ZI_NC_DIRECTORY, nameDer("O=Zel"), nameDer("O=Zel"), true},
        {ZI_NC_DIRECTORY, nameDer("O=Zel"), nameDer("O=Zel,CN=Leaf"), false},
        {ZI_NC_DIRECTORY, nameDer("O=Zel"), nameDer("CN=evil\\,O\\=Zel"), false},
        {ZI_NC_DIRECTORY, nameDer("O=Zel"), nameDer("O=zel"), false},
    };
    for (const MatchRow& row : rows) {
        SCOPED_TRACE(testing::Message() << "form " << row.form << " constraint "
                                        << std::string(row.constraint.begin(), row.constraint.end()) << " value "
                                        << std::string(row.value.begin(), row.value.end()));
        bool matched = !row.matches;
        ASSERT_EQ(zi_nc_match({row.constraint}, row.value.data(), static_cast<std::uint32_t>(row.value.size()),
                              row.form, &matched),
                  0);
        EXPECT_EQ(matched, row.matches);
    }
    bool matched = true;
    EXPECT_EQ(zi_nc_match({text("x")}, reinterpret_cast<const std::uint8_t*>("x"), 1, ZI_NC_OTHER_NAME, &matched),
              10010);
    EXPECT_EQ(zi_nc_match({text("not a name")}, nameDer("O=Zel").data(), 9, ZI_NC_DIRECTORY, &matched), 10022);
}

TEST(NameConstraintMatchTest, UriHost) {
    const std::string uri = "ldap://alice:secret@Host.Example.com:389/o=Zel?x";
    ZiNcBytes host;
    ASSERT_TRUE(zi_nc_uri_host(reinterpret_cast<const std::uint8_t*>(uri.data()), static_cast<std::uint32_t>(uri.size()),
                               &host));
    EXPECT_EQ(std::string(host.begin(), host.end()), "Host.Example.com");
}

// Tag numbers above 8 are skipped, never stored past the nine lists.
TEST(NameConstraintMatchTest, FormsAboveEightAreSkipped) {
    const ZiNcBytes names = {0x89, 0x01, 0x41, 0x82, 0x01, 0x42};  // [9] "A", dNSName "B"
    ZiSubtreeSet set;
    ASSERT_EQ(zi_nc_parse_names(names.data(), static_cast<std::uint32_t>(names.size()), false, &set), 0);
    EXPECT_EQ(set.lists[ZI_NC_DNS], std::vector<ZiNcBytes>{text("B")});
    std::size_t total = 0;
    for (const auto& list : set.lists) total += list.size();
    EXPECT_EQ(total, 1U);
}

struct ChainCase {
    const char* name;
    std::string constraints;  // the CA's nameConstraints and any section they name
    std::string leafSubject;
    std::string leafAltNames;
    bool valid;
};

class NameConstraintsTest : public VerifyTest {};

TEST_F(NameConstraintsTest, ChainsAgreeWithOpensslVerify) {
    const std::vector<ChainCase> cases = {
        {"permitted DNS", "nameConstraints=critical,permitted;DNS:example.com", "/CN=Leaf",
         "subjectAltName=DNS:www.example.com", true},
        {"outside permitted DNS", "nameConstraints=critical,permitted;DNS:example.com", "/CN=Leaf",
         "subjectAltName=DNS:www.other.com", false},
        {"excluded DNS in capitals", "nameConstraints=critical,excluded;DNS:bad.example.com", "/CN=Leaf",
         "subjectAltName=DNS:WWW.BAD.EXAMPLE.COM", false},
        {"beside the excluded DNS", "nameConstraints=critical,excluded;DNS:bad.example.com", "/CN=Leaf",
         "subjectAltName=DNS:good.example.com", true},
        {"permitted e-mail domain", "nameConstraints=critical,permitted;email:.example.com", "/CN=Leaf",
         "subjectAltName=email:a@mail.example.com", true},
        {"e-mail outside the domain", "nameConstraints=critical,permitted;email:.example.com", "/CN=Leaf",
         "subjectAltName=email:a@example.com", false},
        {"subject under the permitted directory",
         "nameConstraints=critical,permitted;dirName:nc_dir\n[nc_dir]\nO=Zel", "/O=Zel/CN=Leaf", "", true},
        {"commonName holding ,O=Zel", "nameConstraints=critical,permitted;dirName:nc_dir\n[nc_dir]\nO=Zel",
         "/CN=evil,O=Zel", "", false},
        {"excluded directory", "nameConstraints=critical,excluded;dirName:nc_dir\n[nc_dir]\nO=Bad",
         "/O=Bad/OU=Unit/CN=Leaf", "", false},
    };
    for (const ChainCase& c : cases) {
        SCOPED_TRACE(c.name);
        CertMaker maker;
        const auto root = maker.root("root", "/CN=NC Root");
        maker.issue("ca", "/CN=NC CA", "root", (std::string(CertMaker::kCa) + "\n" + c.constraints).c_str());
        const auto leaf = maker.issue("leaf", c.leafSubject, "ca",
                                      (std::string(CertMaker::kLeaf) + "\n" + c.leafAltNames).c_str());
        const bool opensslValid = runProcess({"openssl", "verify", "-CAfile", root.string(), "-untrusted",
                                              (maker.dir / "ca.pem").string(), leaf.string()})
                                      .exitCode == 0;
        EXPECT_EQ(opensslValid, c.valid);

        static_cast<void>(Z_CERT_STORE_free(store));
        ASSERT_EQ(Z_CERT_STORE_new(lib, &store), 0);
        storeCert(readCert(root), 1);
        ASSERT_EQ(build({readCert(leaf), readCert(maker.dir / "ca.pem")}), 0);
        std::int32_t valid = 0;
        ASSERT_EQ(run(&valid), 0);
        EXPECT_EQ(valid == 1, c.valid);
        if (!c.valid) {
            EXPECT_EQ(reason(), 18);
            EXPECT_EQ(position(), 0);
            EXPECT_EQ(stateOf(0), 18);
        }
    }
}

}  // namespace
}  // namespace zel::test
