// The CRL module against `openssl verify -crl_check_all`: a chain of root, CA and leaf made by
// openssl, the lists made by Python's cryptography (revoked entries, dates out of range, a
// signature by a key that is not the issuer's), each judged by both. Each list stands in the
// store beside its issuer's certificate (or alone), and the chain builder hands it to the entry.

#include "VerifyFixture.h"

#include "z_crl.h"

#include <ostream>

namespace zel::test {
namespace {

// crl ISSUER_CERT ISSUER_KEY OUT_BASE LAST_DAYS NEXT_DAYS SIGNER(issuer|other) [SERIAL...]
const char* kCrlHelper = R"PY(
import sys, datetime
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import rsa
issuer = x509.load_pem_x509_certificate(open(sys.argv[1], "rb").read())
key = serialization.load_pem_private_key(open(sys.argv[2], "rb").read(), None)
if sys.argv[6] == "other":
    key = rsa.generate_private_key(public_exponent=65537, key_size=2048)
now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
builder = (x509.CertificateRevocationListBuilder()
           .issuer_name(issuer.subject)
           .last_update(now + datetime.timedelta(days=int(sys.argv[4])))
           .next_update(now + datetime.timedelta(days=int(sys.argv[5])))
           .add_extension(x509.CRLNumber(1), critical=False))
for serial in sys.argv[7:]:
    builder = builder.add_revoked_certificate(x509.RevokedCertificateBuilder()
        .serial_number(int(serial)).revocation_date(now - datetime.timedelta(days=1)).build())
crl = builder.sign(key, hashes.SHA256())
open(sys.argv[3] + ".der", "wb").write(crl.public_bytes(serialization.Encoding.DER))
open(sys.argv[3] + ".pem", "wb").write(crl.public_bytes(serialization.Encoding.PEM))
)PY";

struct CrlCase {
    const char* name;
    const char* ca;           // the CA file: "ca" or "canocrl" (key usage without cRLSign)
    bool caList;              // whether the CA publishes a list
    const char* last;         // thisUpdate, days from now
    const char* next;         // nextUpdate, days from now
    const char* signer;       // "issuer" or "other"
    bool revokeLeaf;
    bool revokeCa;            // the root's list revokes the CA
    bool caStored;            // the CA certificate stands in the store; else its list stands alone
    std::int32_t reason;      // our outcome
};

// Names the case in test listings (instead of the bytes of its pointers).
void PrintTo(const CrlCase& c, std::ostream* out) { *out << c.name; }

class VerifyCrlTest : public SharedMakerTest, public ::testing::WithParamInterface<CrlCase> {
protected:
    static void SetUpTestSuite() {
        maker = new CertMaker;
        maker->root("root", "/CN=CRL Root");
        maker->issue("ca", "/CN=CRL CA", "root");
        maker->issue("canocrl", "/CN=CRL CA Without cRLSign", "root",
                     "basicConstraints=critical,CA:TRUE\nkeyUsage=keyCertSign\nsubjectKeyIdentifier=hash\n"
                     "authorityKeyIdentifier=keyid");
        maker->issue("leaf", "/CN=CRL Leaf", "ca", CertMaker::kLeaf);
        maker->issue("leafnocrl", "/CN=CRL Leaf 2", "canocrl", CertMaker::kLeaf);
    }
    static void makeList(const std::string& issuer, const std::string& out, const std::string& last,
                         const std::string& next, const std::string& signer, const std::string& serial) {
        runHelper(kCrlHelper,
                  {(maker->dir / (issuer + ".pem")).string(), (maker->dir / (issuer + ".key")).string(),
                   (maker->dir / (out + "_crl")).string(), last, next, signer},
                  serial);
    }
    Z_CRL* readList(const std::string& base) {
        const Bytes der = fileBytes(maker->dir / (base + "_crl.der"));
        Z_CRL* crl = nullptr;
        std::uint32_t used = 0;
        EXPECT_EQ(zi_crl_from_der(lib, nullptr, 0, static_cast<std::uint32_t>(der.size()), der.data(), &used, &crl), 0);
        return crl;
    }
};

TEST_P(VerifyCrlTest, AgreesWithOpensslCrlCheckAll) {
    const CrlCase& c = GetParam();
    const std::string ca = c.ca;
    const std::string leaf = ca == "ca" ? "leaf" : "leafnocrl";
    const std::string list = std::string(c.name);
    const std::string rootList = list + "_root";
    makeList("root", rootList, "-1", "30", "issuer", c.revokeCa ? serialOf(maker->dir / (ca + ".pem")) : "");
    if (c.caList) {
        makeList(ca, list, c.last, c.next, c.signer, c.revokeLeaf ? serialOf(maker->dir / (leaf + ".pem")) : "");
    }
    std::vector<std::string> verify = {"openssl",
                                       "verify",
                                       "-crl_check_all",
                                       "-CAfile",
                                       (maker->dir / "root.pem").string(),
                                       "-untrusted",
                                       (maker->dir / (ca + ".pem")).string(),
                                       "-CRLfile",
                                       (maker->dir / (rootList + "_crl.pem")).string()};
    if (c.caList) verify.insert(verify.end(), {"-CRLfile", (maker->dir / (list + "_crl.pem")).string()});
    verify.push_back((maker->dir / (leaf + ".pem")).string());
    const ProcessResult oracle = runProcess(verify);

    // Every list through the store, none set on an entry.
    storeCert(readCert(maker->dir / "root.pem"), 1, readList(rootList));
    Z_CERT* caCert = readCert(maker->dir / (ca + ".pem"));
    Z_CRL* caCrl = c.caList ? readList(list) : nullptr;
    if (c.caStored) {
        storeCert(caCert, 0, caCrl);
    } else if (caCrl != nullptr) {
        storeCert(nullptr, 0, caCrl);
    }
    // Given the leaf and the CA (the store knows the CA's list and adds the root), and, when the
    // CA is stored, given the leaf alone (the store adds the CA and the root).
    struct Given {
        bool withCa;
        std::uint32_t flags;
    };
    std::vector<Given> forms = {{true, 0x332A418Fu | 0x10}};
    if (c.caStored) forms.push_back({false, 0x332A418Fu | 0x10 | 0x40});
    for (const Given& form : forms) {
        SCOPED_TRACE(form.withCa ? "given leaf and CA" : "given the leaf alone");
        setFlags(form.flags);
        std::vector<Z_CERT*> given = {readCert(maker->dir / (leaf + ".pem"))};
        if (form.withCa) given.push_back(caCert);
        ASSERT_NO_FATAL_FAILURE(expectAgreesWithOracle(given, oracle, c.reason));
    }
}

// An entry callback that forgives an undetermined CA (state 11 turned into the forgivable 22),
// with 0x40 and 22 forgiven: the leaf the CA's list revokes stays revoked.
TEST_F(VerifyCrlTest, AForgivenCaLeavesTheLeafRevoked) {
    makeList("ca", "forgiven_ca", "-1", "30", "issuer", serialOf(maker->dir / "leaf.pem"));
    storeCert(readCert(maker->dir / "root.pem"), 1);  // no list of the root: the CA is undetermined
    Z_CERT* caCert = readCert(maker->dir / "ca.pem");
    storeCert(caCert, 0, readList("forgiven_ca"));
    Z_VERIFY_ENTRY_CALLBACK callback{[](Z_CHAIN_ENTRY* entry, std::int32_t depth, void*) {
                                         std::int32_t state = 0;
                                         int rc = zi_chain_entry_get_state(entry, &state);
                                         if (rc == 0 && depth > 0 && state == 11)
                                             rc = zi_chain_entry_set_state(entry, 22);
                                         return rc;
                                     },
                                     nullptr};
    ASSERT_EQ(zi_verify_params_set_info(params, Z_VERIFY_PARAMS_ENTRY_CALLBACK, &callback), 0);
    setFlags(0x332A418Fu | 0x10 | 0x40 | 0x8000000);
    ASSERT_EQ(build({readCert(maker->dir / "leaf.pem"), caCert}), 0);
    ASSERT_EQ(entryCount(), 3);
    std::int32_t valid = -1;
    ASSERT_EQ(run(&valid), 0);
    EXPECT_EQ(valid, 0);
    EXPECT_EQ(reason(), 8);
    EXPECT_EQ(position(), 0);
    EXPECT_EQ(stateOf(0), 8);
    EXPECT_EQ(stateOf(1), 22);
}

INSTANTIATE_TEST_SUITE_P(
    Lists, VerifyCrlTest,
    ::testing::Values(CrlCase{"current", "ca", true, "-1", "30", "issuer", false, false, true, 0},
                      CrlCase{"revoked", "ca", true, "-1", "30", "issuer", true, false, true, 8},
                      CrlCase{"revoked_intermediate", "ca", true, "-1", "30", "issuer", false, true, true, 8},
                      CrlCase{"missing", "ca", false, "-1", "30", "issuer", false, false, true, 11},
                      CrlCase{"bad_signature", "ca", true, "-1", "30", "other", false, false, true, 11},
                      CrlCase{"expired", "ca", true, "-10", "-1", "issuer", false, false, true, 11},
                      CrlCase{"not_yet_valid", "ca", true, "1", "30", "issuer", false, false, true, 11},
                      CrlCase{"issuer_without_crl_sign", "canocrl", true, "-1", "30", "issuer", false, false, true, 12},
                      CrlCase{"list_stored_alone", "ca", true, "-1", "30", "issuer", false, false, false, 0},
                      CrlCase{"revoked_list_stored_alone", "ca", true, "-1", "30", "issuer", true, false, false, 8}),
    [](const ::testing::TestParamInfo<CrlCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel::test
