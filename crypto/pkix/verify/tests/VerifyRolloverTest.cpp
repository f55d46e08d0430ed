// A CA that rolled its key: two CA certificates of one name with different keys, a leaf issued
// by the new one, and revocation lists of that name signed by either key, placed in the store in
// the ways a store ends up holding them (beside a certificate, alone, beside the namesake, in a
// hashed directory numbered against the wrong certificate). Each path is judged by
// `openssl verify -crl_check_all` over the same files: the chain validates exactly when openssl
// accepts it, and a revoked leaf comes out revoked.

#include "VerifyFixture.h"

#include "z_crl.h"

#include <ostream>

namespace zel::test {
namespace {

namespace fs = std::filesystem;

// crl ISSUER_CERT SIGNING_KEY OUT [SERIAL...]: a current list under the issuer's name, signed by
// the key given, its authority key identifier that key's (so openssl can tell the two lists of
// one name apart).
const char* kListHelper = R"PY(
import sys, datetime
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
issuer = x509.load_pem_x509_certificate(open(sys.argv[1], "rb").read())
key = serialization.load_pem_private_key(open(sys.argv[2], "rb").read(), None)
now = datetime.datetime.now(datetime.timezone.utc).replace(microsecond=0)
builder = (x509.CertificateRevocationListBuilder()
           .issuer_name(issuer.subject)
           .last_update(now - datetime.timedelta(days=1))
           .next_update(now + datetime.timedelta(days=30))
           .add_extension(x509.CRLNumber(1), critical=False)
           .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(key.public_key()), critical=False))
for serial in sys.argv[4:]:
    builder = builder.add_revoked_certificate(x509.RevokedCertificateBuilder()
        .serial_number(int(serial)).revocation_date(now - datetime.timedelta(days=1)).build())
open(sys.argv[3], "wb").write(builder.sign(key, hashes.SHA256()).public_bytes(serialization.Encoding.PEM))
)PY";

// The name hash a hashed directory files a certificate under: the first four bytes of the SHA-1
// digest of the subject's DER, as a little-endian number.
const char* kNameHash = R"PY(
import sys, hashlib
from cryptography import x509
c = x509.load_pem_x509_certificate(open(sys.argv[1], "rb").read())
print("%08x" % int.from_bytes(hashlib.sha1(c.subject.public_bytes()).digest()[:4], "little"))
)PY";

// How a case places the CA certificates and lists: in the memory list (a certificate with the
// list beside it, or a list alone), or as files of a hashed directory.
struct Placed {
    const char* cert;  // "caold", "canew" or none
    const char* list;  // "old", "new", "revoking" or none
};

struct RolloverCase {
    const char* name;
    std::vector<Placed> memory;     // stored in this order
    std::vector<Placed> directory;  // file pair N of the CA's name hash: certificate ".N", list ".rN"
    bool caGiven;                   // the new CA comes with the leaf; else the store adds it
    std::int32_t reason;            // our outcome
};

void PrintTo(const RolloverCase& c, std::ostream* out) { *out << c.name; }

class VerifyRolloverTest : public SharedMakerTest, public ::testing::WithParamInterface<RolloverCase> {
protected:
    static void SetUpTestSuite() {
        maker = new CertMaker;
        maker->root("root", "/CN=Rollover Root");
        maker->issue("caold", "/CN=Rollover CA", "root");
        maker->issue("canew", "/CN=Rollover CA", "root");
        maker->issue("leaf", "/CN=Rollover Leaf", "canew", CertMaker::kLeaf);
        const std::string leafSerial = serialOf(maker->dir / "leaf.pem");
        makeList("root", "root", "root_list");
        makeList("canew", "caold", "old_list");
        makeList("canew", "canew", "new_list");
        makeList("canew", "canew", "revoking_list", leafSerial);
    }
    static void makeList(const std::string& issuer, const std::string& signer, const std::string& out,
                         const std::string& serial = {}) {
        runHelper(kListHelper,
                  {(maker->dir / (issuer + ".pem")).string(), (maker->dir / (signer + ".key")).string(),
                   (maker->dir / (out + ".pem")).string()},
                  serial);
    }
    static fs::path listFile(const std::string& list) { return maker->dir / (list + "_list.pem"); }
    Z_CRL* readList(const std::string& list) {
        Z_CRL* crl = nullptr;
        EXPECT_EQ(Z_CRL_read_file(lib, nullptr, listFile(list).string().c_str(), Z_CERT_FORMAT_PEM, 0, &crl), 0);
        return crl;
    }
    static std::string nameHash(const fs::path& pem) {
        const ProcessResult r = runProcess({kSystemPython, "-c", kNameHash, pem.string()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        return r.out.substr(0, 8);
    }
};

TEST_P(VerifyRolloverTest, AgreesWithOpensslCrlCheckAll) {
    const RolloverCase& c = GetParam();
    // The oracle gets every certificate and list the store holds, and the CA when it is given.
    std::vector<std::string> verify = {"openssl",
                                       "verify",
                                       "-crl_check_all",
                                       "-CAfile",
                                       (maker->dir / "root.pem").string(),
                                       "-CRLfile",
                                       listFile("root").string()};
    std::vector<Placed> everything = c.memory;
    everything.insert(everything.end(), c.directory.begin(), c.directory.end());
    if (c.caGiven) everything.push_back({"canew", nullptr});
    for (const Placed& p : everything) {
        if (p.cert != nullptr)
            verify.insert(verify.end(), {"-untrusted", (maker->dir / (std::string(p.cert) + ".pem")).string()});
        if (p.list != nullptr) verify.insert(verify.end(), {"-CRLfile", listFile(p.list).string()});
    }
    verify.push_back((maker->dir / "leaf.pem").string());
    const ProcessResult oracle = runProcess(verify);

    storeCert(readCert(maker->dir / "root.pem"), 1, readList("root"));
    for (const Placed& p : c.memory) {
        storeCert(p.cert != nullptr ? readCert(maker->dir / (std::string(p.cert) + ".pem")) : nullptr, 0,
                  p.list != nullptr ? readList(p.list) : nullptr);
    }
    TempDir directory;
    if (!c.directory.empty()) {
        const std::string hash = nameHash(maker->dir / "canew.pem");
        ASSERT_EQ(hash, nameHash(maker->dir / "caold.pem"));
        for (std::size_t n = 0; n < c.directory.size(); ++n) {
            const std::string suffix = std::to_string(n);
            const Placed& p = c.directory[n];
            if (p.cert != nullptr)
                fs::copy_file(maker->dir / (std::string(p.cert) + ".pem"), directory / (hash + "." + suffix));
            if (p.list != nullptr) fs::copy_file(listFile(p.list), directory / (hash + ".r" + suffix));
        }
        const std::string path = directory.path().string();
        Z_CERT_STORE_PROVIDER_PARAMS provider{2, 0,     Z_STORE_PROVIDER_HASHED_DIR, 0, path.c_str(), Z_STORE_HASH_SHA1,
                                              0, 0xFFFF};
        ASSERT_EQ(Z_CERT_STORE_control(store, Z_STORE_CONTROL_ADD_PROVIDER, &provider), 0);
    }

    // A leaf given alone is completed from the store through the CA up to the root (0x40).
    setFlags(0x332A418Fu | 0x10 | (c.caGiven ? 0 : 0x40));
    std::vector<Z_CERT*> given = {readCert(maker->dir / "leaf.pem")};
    if (c.caGiven) given.push_back(readCert(maker->dir / "canew.pem"));
    ASSERT_NO_FATAL_FAILURE(expectAgreesWithOracle(given, oracle, c.reason));
}

INSTANTIATE_TEST_SUITE_P(
    Stores, VerifyRolloverTest,
    ::testing::Values(
        // The namesake (the old key's certificate) stands in the store; the new CA's list alone.
        RolloverCase{"namesake_stored_list_alone", {{"caold", nullptr}, {nullptr, "new"}}, {}, true, 0},
        RolloverCase{"namesake_stored_revoking_list_alone", {{"caold", nullptr}, {nullptr, "revoking"}}, {}, true, 8},
        // The namesake keeps its own list beside it, which comes first under the name.
        RolloverCase{
            "namesake_with_its_list_and_the_new_list_alone", {{"caold", "old"}, {nullptr, "new"}}, {}, true, 0},
        // Both certificates stored, the list alone: the store adds the new CA.
        RolloverCase{
            "both_stored_list_alone", {{"caold", nullptr}, {"canew", nullptr}, {nullptr, "new"}}, {}, false, 0},
        RolloverCase{"both_stored_revoking_list_alone",
                     {{"caold", nullptr}, {"canew", nullptr}, {nullptr, "revoking"}},
                     {},
                     false,
                     8},
        // The new CA stored with the old key's list beside it, its own list alone.
        RolloverCase{"own_list_beside_the_wrong_certificate", {{"canew", "old"}, {nullptr, "new"}}, {}, false, 0},
        // Only the old key's list: no list the new key signed, undetermined.
        RolloverCase{"only_the_old_keys_list", {{"caold", "old"}}, {}, true, 11},
        RolloverCase{"only_the_old_keys_list_beside_the_new_ca", {{"canew", "old"}}, {}, false, 11},
        // Hashed directory: lists numbered against the wrong certificate.
        RolloverCase{"directory_lists_numbered_crosswise", {}, {{"caold", "new"}, {"canew", "old"}}, false, 0},
        RolloverCase{
            "directory_revoking_list_numbered_crosswise", {}, {{"caold", "revoking"}, {"canew", "old"}}, false, 8},
        // Hashed directory: two lists of the name, the first signed by the other key.
        RolloverCase{"directory_first_list_by_the_other_key", {}, {{"canew", "old"}, {nullptr, "new"}}, false, 0},
        RolloverCase{
            "directory_lists_alone_first_by_the_other_key", {}, {{nullptr, "old"}, {nullptr, "revoking"}}, true, 8},
        RolloverCase{"directory_only_the_other_keys_list", {}, {{"canew", "old"}}, false, 11}),
    [](const ::testing::TestParamInfo<RolloverCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zel::test
