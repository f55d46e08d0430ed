// The template programs of certificates, requests and attribute certificates on input the
// outside tools wrote and then damaged field by field: each damage gets the status the
// programs' conventions give it (a mismatch 10001, a missing element 10008, a signature BIT
// STRING without its unused-bits octet 10022, a header not in DER form 10022), and the holder
// forms of attribute certificates built by asn1crypto decode to what asn1crypto reads and are
// written back so that asn1crypto reads the same again.

#include "CertFixture.h"

#include "cert/codec/cert_programs.h"
#include "z_err.h"

#include <map>
#include <sstream>

namespace zel::test {
namespace {

// Damaged copies of a certificate or request: one line per case, "name hex". The DER is
// split and joined again by a few lines of Python; the damage is named after the field.
const char* kDamageScript = R"PY(
import sys
der = open(sys.argv[1], "rb").read()
kind = sys.argv[2]

def length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b

def el(tag, content):
    return bytes([tag]) + length(len(content)) + content

def split(content):
    out = []
    i = 0
    while i < len(content):
        tag = content[i]
        n = content[i + 1]
        j = i + 2
        if n & 0x80:
            k = n & 0x7F
            n = int.from_bytes(content[j:j + k], "big")
            j += k
        out.append((tag, content[j:j + n]))
        i = j + n
    return out

def join(parts):
    return b"".join(el(t, c) for t, c in parts)

outer = split(split(der)[0][1])
tbs = split(outer[0][1])

def cert(tbs_parts, rest=None):
    return el(0x30, el(0x30, join(tbs_parts)) + join(rest if rest is not None else outer[1:]))

def with_tbs(i, tag=None, content=None):
    parts = list(tbs)
    t, c = parts[i]
    parts[i] = (tag if tag is not None else t, content if content is not None else c)
    return cert(parts)

cases = {"untouched": cert(tbs)}
if kind == "x509":
    v = 1 if tbs[0][0] == 0xA0 else 0
    serial, validity, spki = v, v + 3, v + 5
    cases["serial_octet_string"] = (with_tbs(serial, tag=0x04), 10001)
    cases["validity_three_times"] = (with_tbs(validity, content=tbs[validity][1] + el(0x17, b"260101000000Z")), 10001)
    cases["validity_octet_string"] = (with_tbs(validity, content=join([(0x04, split(tbs[validity][1])[0][1])] + split(tbs[validity][1])[1:])), 10001)
    cases["validity_one_time"] = (with_tbs(validity, content=join(split(tbs[validity][1])[:1])), 10008)
    cases["key_info_extra"] = (with_tbs(spki, content=tbs[spki][1] + el(0x05, b"")), 10001)
    cases["after_extensions"] = (cert(tbs + [(0x05, b"")]), 10001)
    cases["cut_after_validity"] = (cert(tbs[:validity + 1]), 10008)
    cases["version_five_octets"] = (with_tbs(0, content=el(0x02, b"\x01\x00\x00\x00\x02")), 10001) if v else None
else:
    cases["version_octet_string"] = (with_tbs(0, tag=0x04), 10001)
    cases["attributes_universal"] = (cert(tbs[:3] + [(0x31, b"")]), 10001)
    cases["after_attributes"] = (cert(tbs + [(0x05, b"")]), 10001)
cases["signature_octet_string"] = (cert(tbs, [outer[1], (0x04, outer[2][1])]), 10001)
cases["signature_missing"] = (cert(tbs, [outer[1]]), 10008)
cases["after_signature"] = (cert(tbs, outer[1:] + [(0x05, b"")]), 10001)
cases["signature_empty"] = (cert(tbs, [outer[1], (0x03, b"")]), 10022)
cases["algorithm_without_oid"] = (cert(tbs, [(0x30, el(0x05, b"")), outer[2]]), 10001)
for name, value in cases.items():
    if value is None:
        continue
    if isinstance(value, tuple):
        print(name, value[1], value[0].hex())
    else:
        print(name, 0, value.hex())
)PY";

// One output line of the damage script: name, expected status and DER in hex, separated by blanks,
// so a case name must not contain any. Status 0 marks input that has to decode and be written back
// unchanged.
struct Damage {
    std::string name;
    int status = 0;
    Bytes der;
};

// Runs the damage script on one DER file and parses its lines; kind is "x509" or "request" and
// selects the field cases, while the signature and algorithm cases are made for both.
std::vector<Damage> damaged(const std::filesystem::path& der, const std::string& kind) {
    const ProcessResult r = runProcess({kSystemPython, "-c", kDamageScript, der.string(), kind});
    // A function that returns a value cannot use ASSERT, so a failed script is only recorded here
    // and the list comes back short or empty. The callers' size checks then stop the test, which
    // would otherwise loop over nothing.
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<Damage> out;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        Damage d;
        std::string hex;
        words >> d.name >> d.status >> hex;
        d.der = fromHex(hex);
        out.push_back(std::move(d));
    }
    return out;
}

class CertProgramsTest : public CertTest {};

TEST_F(CertProgramsTest, DamagedCertificateFieldsGetTheProgramsStatus) {
    // The two key sizes give different length forms: a 1024-bit signature is 128 bytes, 129 with
    // the unused-bits octet, and takes the length 81 81; a 2048-bit one makes 257 and takes 82 01
    // 01.
    for (const std::string& key : {std::string("rsa:2048"), std::string("rsa:1024")}) {
        TempDir dir;
        // With extensions (v3) and without (v1, from a request signed by its own key).
        makeSelfSigned(dir, key, "sha256");
        runOpenssl({"req", "-new", "-key", (dir / "key.pem").string(), "-subj", "/CN=v1", "-out",
                    (dir / "req.pem").string()});
        runOpenssl({"x509", "-req", "-in", (dir / "req.pem").string(), "-signkey", (dir / "key.pem").string(),
                    "-outform", "DER", "-out", (dir / "v1.der").string()});
        for (const char* file : {"cert.der", "v1.der"}) {
            // The script finds the fields by position and allows for the version element that v1
            // lacks. In the v3 file serial, validity and key info are elements 1, 4 and 6 of the
            // to-be-signed part, in the v1 file 0, 3 and 5, where the version case is left out.
            const std::vector<Damage> cases = damaged(dir / file, "x509");
            // The script yields 14 cases for the v3 file and 13 for v1, so the bound catches a
            // script that broke off early without fixing the exact number.
            ASSERT_GT(cases.size(), 10u);
            for (const Damage& d : cases) {
                SCOPED_TRACE(std::string(file) + " " + d.name);
                // A fresh holder for each case, so nothing from an earlier decode can carry over
                // into the next result.
                ZEL::UniquePtr<Z_CERT> holder;
                EXPECT_EQ(decode(d.der, holder), d.status);
                if (d.status == 0) {
                    // Only the untouched case has status 0. The script took it apart and joined it
                    // again, so this also shows that its own splitting does no damage.
                    EXPECT_EQ(encoded(holder.get()), d.der);
                }
            }
        }
    }
}

TEST_F(CertProgramsTest, DamagedRequestFieldsGetTheProgramsStatus) {
    TempDir dir;
    // The subjectAltName puts content into the request's attributes element, the fourth of the
    // to-be-signed part. The attributes_universal case replaces that element with an empty one
    // under the plain SET tag 31 and expects a mismatch.
    runOpenssl({"req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", (dir / "key.pem").string(), "-subj",
                "/CN=request", "-addext", "subjectAltName=DNS:a.example", "-outform", "DER", "-out",
                (dir / "req.der").string()});
    const std::vector<Damage> cases = damaged(dir / "req.der", "request");
    // Three request cases, five shared ones and the untouched request make 9.
    ASSERT_GT(cases.size(), 7u);
    for (const Damage& d : cases) {
        SCOPED_TRACE(d.name);
        ZEL::UniquePtr<Z_CERT> holder;
        // The type is named here, unlike in the certificate test, because the same decode helper
        // serves several kinds of object.
        EXPECT_EQ(decode(d.der, holder, Z_CERT_TYPE_REQUEST), d.status);
        if (d.status == 0) {
            EXPECT_EQ(encoded(holder.get()), d.der);
        }
    }
}

// A length in more octets than it needs anywhere inside is not DER: refused, since the object
// could not write it back as it read it.
TEST_F(CertProgramsTest, InnerLengthsMustBeInTheirShortestForm) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    // The script writes the serial's length with an extra 81 octet: for a 20-byte serial 02 14
    // becomes 02 81 14, the same value in one octet more than needed. It leaves the enclosing
    // lengths as they were, and they are corrected below.
    const ProcessResult r = runProcess({kSystemPython, "-c", R"PY(
import sys
from asn1crypto import x509
c = x509.Certificate.load(open(sys.argv[1], "rb").read())
serial = c["tbs_certificate"]["serial_number"].dump()
der = c.dump()
at = der.index(serial)
longer = serial[:1] + bytes([0x81]) + serial[1:]
# Two more octets inside the TBSCertificate and the Certificate: both lengths grow by one.
body = der[:at] + longer + der[at + len(serial):]
print(body.hex())
)PY",
                                        (dir / "cert.der").string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream words(r.out);
    std::string hex;
    words >> hex;
    Bytes der = fromHex(hex);
    // The outer and to-be-signed lengths (82 hh ll each) take the extra octet.
    for (std::size_t lengthAt : {std::size_t{2}, std::size_t{6}}) {
        // Both headers are 30 82 hh ll, back to back, so the length octets sit at offsets 2 and 6;
        // this holds because both contents of a 2048-bit certificate exceed 255 bytes. The two
        // octets are added to as one number so that a carry is kept: 02 ff becomes 03 00.
        const unsigned value = (der[lengthAt] << 8 | der[lengthAt + 1]) + 1;
        der[lengthAt] = static_cast<std::uint8_t>(value >> 8);
        der[lengthAt + 1] = static_cast<std::uint8_t>(value);
    }
    ZEL::UniquePtr<Z_CERT> holder;
    // With the enclosing lengths corrected, the serial's long header is the only thing left to
    // refuse. Without that step the decode could fail for the wrong reason.
    EXPECT_EQ(decode(der, holder), Z_ERR_BAD_DATA);
}

// Holder forms built by asn1crypto: one line per case, "name status hex fields...".
const char* kHolderScript = R"PY(
import sys
from asn1crypto import x509, cms, core
ca = x509.Name.build({"common_name": "Holder CA"})
entity = x509.Name.build({"common_name": "Entity", "organization_name": "Zel"})
issuer = x509.Name.build({"common_name": "AA"})
def gt(text):
    return core.GeneralizedTime.load(b"\x18\x0f" + text.encode())
def ac(holder, issuer_names=None, extra=None):
    info = {
        "version": "v2",
        "holder": holder,
        "issuer": cms.AttCertIssuer(name="v2_form", value=dict(
            {"issuer_name": issuer_names or [x509.GeneralName(name="directory_name", value=issuer)]}, **(extra or {}))),
        "signature": {"algorithm": "sha256_rsa"},
        "serial_number": 9,
        "att_cert_validity_period": {"not_before_time": gt("20260101000000Z"), "not_after_time": gt("20300101000000Z")},
        "attributes": [{"type": "role", "values": [{"role_name": x509.GeneralName(name="uniform_resource_identifier", value="urn:r")}]}],
    }
    return cms.AttributeCertificateV2({"ac_info": cms.AttributeCertificateInfoV2(info),
                                       "signature_algorithm": {"algorithm": "sha256_rsa"},
                                       "signature": b"\x5a" * 32}).dump()
dn = lambda n: x509.GeneralName(name="directory_name", value=n)
digest = {"digested_object_type": "public_key", "digest_algorithm": {"algorithm": "sha256"},
          "object_digest": core.OctetBitString(bytes(range(32)))}
cases = [
    ("entity_name", 0, ac({"entity_name": [dn(entity)]}), "20=" + entity.dump().hex()),
    ("base_and_entity", 0, ac({"base_certificate_id": {"issuer": [dn(ca)], "serial": 258}, "entity_name": [dn(entity)]}),
     "17=" + ca.dump().hex() + " 18=0102 20=" + entity.dump().hex()),
    ("object_digest", 0, ac({"object_digest_info": digest}),
     "21=00 23=00" + bytes(range(32)).hex() + " 25=162"),
    ("empty_holder", 0, ac(cms.Holder.load(b"\x30\x00")), ""),
    ("entity_rfc822", 10001, ac({"entity_name": [x509.GeneralName(name="rfc822_name", value="a@example.org")]}), ""),
    ("entity_two_names", 10001, ac({"entity_name": [dn(entity), dn(ca)]}), ""),
    ("issuer_two_names", 10001, ac({"entity_name": [dn(entity)]}, [dn(issuer), dn(ca)]), ""),
    ("issuer_with_base_id", 10001, ac({"entity_name": [dn(entity)]}, None,
                                      {"base_certificate_id": {"issuer": [dn(ca)], "serial": 1}}), ""),
]
for name, status, der, fields in cases:
    print(name, status, der.hex(), fields)
)PY";

// Reads a certificate back with asn1crypto and prints the holder forms present, in the fixed order
// 20, 17, 23, then the number of attributes. Names are untagged so that the dump is the bare Name
// the other script listed. The digest is taken as raw contents, so it keeps its leading
// unused-bits octet.
const char* kHolderParse = R"PY(
import sys
from asn1crypto import cms
c = cms.AttributeCertificateV2.load(open(sys.argv[1], "rb").read())
h = c["ac_info"]["holder"]
out = []
if h["entity_name"].native is not None:
    out.append("20=" + h["entity_name"][0].chosen.untag().dump().hex())
if h["base_certificate_id"].native is not None:
    out.append("17=" + h["base_certificate_id"]["issuer"][0].chosen.untag().dump().hex())
if h["object_digest_info"].native is not None:
    out.append("23=" + h["object_digest_info"]["object_digest"].contents.hex())
print(" ".join(out), len(c["ac_info"]["attributes"]))
)PY";

// Each case is decoded, compared field by field with what the script put in, then changed, signed
// and read back by asn1crypto. Cases with a nonzero status end after the decode.
TEST_F(CertProgramsTest, AttributeCertificateHoldersAgreeWithAsn1crypto) {
    TempDir dir;
    makeSelfSigned(dir, "rsa:2048", "sha256");
    ZEL::UniquePtr<Z_PKEY> key;
    // Needed only for signing again. The script's certificates carry 32 filler bytes as their
    // signature, so the cases with status 0 also show that decoding does not check it.
    privateKey(dir / "key.pem", key);
    const ProcessResult r = runProcess({kSystemPython, "-c", kHolderScript});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    int cases = 0;
    // The count goes up in the loop header, so cases that leave through continue are counted too.
    for (std::string line; std::getline(lines, line); ++cases) {
        std::istringstream words(line);
        std::string name, hex;
        int status = -1;
        words >> name >> status >> hex;
        SCOPED_TRACE(name);
        const Bytes der = fromHex(hex);
        ZEL::UniquePtr<Z_CERT> holder;
        // An assertion, because everything below uses the holder and makes no sense after an
        // unexpected status.
        ASSERT_EQ(decode(der, holder, Z_CERT_TYPE_ATTRIBUTE), status);
        if (status != 0) continue;
        EXPECT_EQ(encoded(holder.get()), der);
        std::map<int, std::string> expected;
        // The rest of the line is id=value pairs. The empty holder has none, so its map stays
        // empty and every holder field queried below has to be absent.
        for (std::string field; words >> field;) {
            const auto eq = field.find('=');
            expected[std::stoi(field.substr(0, eq))] = field.substr(eq + 1);
        }
        // The names as typed items, the serial and the object digest as byte strings.
        for (int id : {17, 20}) {
            int rc = 0;
            const Bytes value = typedInfo(holder.get(), id, &rc);
            if (expected.count(id) == 0) {
                // Absence is checked as strictly as presence: the entity_name case lists 20 but
                // not 17, so asking for 17 must answer not found, not an empty name.
                EXPECT_EQ(rc, Z_ERR_NOT_FOUND) << id;
            } else {
                EXPECT_EQ(rc, 0) << id;
                EXPECT_EQ(toHex(value), expected[id]) << id;
            }
        }
        for (int id : {18, 23}) {
            Z_DATA value{};
            const int rc = Z_CERT_get_info(holder.get(), id, &value);
            if (expected.count(id) == 0) {
                EXPECT_EQ(rc, Z_ERR_NOT_FOUND) << id;
            } else {
                ASSERT_EQ(rc, 0) << id;
                // Both are contents without tag and length: serial 258 is 0102, and the digest is
                // 33 bytes, the unused-bits octet 00 followed by the 32 digest bytes.
                EXPECT_EQ(toHex(value.data, value.length), expected[id]) << id;
            }
        }
        if (expected.count(Z_CERT_INFO_DIGESTED_OBJECT_TYPE) != 0) {
            std::int32_t type = -1;
            ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_DIGESTED_TYPE_NUMBER, &type), 0);
            // The script lists this field in hex, so it is parsed in base 16 before it is compared
            // with the number: 00 gives 0.
            EXPECT_EQ(type, std::stoi(expected[Z_CERT_INFO_DIGESTED_OBJECT_TYPE], nullptr, 16));
        }
        if (expected.count(Z_CERT_INFO_DIGEST_ALG) != 0) {
            std::int32_t digest = 0;
            ASSERT_EQ(Z_CERT_get_info(holder.get(), Z_CERT_INFO_DIGEST_ALG, &digest), 0);
            // This field is listed in decimal, so the number is turned into text and compared as
            // it stands.
            EXPECT_EQ(std::to_string(digest), expected[Z_CERT_INFO_DIGEST_ALG]);
        }
        // An attribute added and the certificate signed again: the holder is written back as
        // asn1crypto reads it, and the new attribute counts.
        const Bytes clearance = fromHex("3012060355040c310b0c09636c656172616e6365");
        Z_CERT_ATTRIBUTE added{-1, const_cast<std::uint8_t*>(clearance.data()),
                               static_cast<std::uint32_t>(clearance.size())};
        ASSERT_EQ(Z_CERT_set_info(holder.get(), Z_CERT_INFO_ATTRIBUTE, &added), 0);
        // Signed after the attribute is added, so that the encoding written below is made from the
        // changed contents.
        ASSERT_EQ(Z_CERT_sign(holder.get(), key.get(), 130), 0);
        writeFile(dir / "ours.der", asText(encoded(holder.get())));
        const ProcessResult parsed = runProcess({kSystemPython, "-c", kHolderParse, (dir / "ours.der").string()});
        ASSERT_EQ(parsed.exitCode, 0) << parsed.err;
        std::string want;
        // The same order as in the parse script, since the two texts are compared whole: the
        // base_and_entity case must give 20 before 17, although its input line lists 17 first.
        for (int id : {20, 17, 23}) {
            if (expected.count(id) == 0) continue;
            if (!want.empty()) want += " ";
            want += std::to_string(id) + "=" + expected[id];
        }
        // The 2 is the role plus the added attribute. For the empty holder want is empty and
        // Python prints an empty string, a blank and the count, so " 2" is still right.
        EXPECT_EQ(parsed.out, want + " 2\n");
    }
    // Guards against a script that prints too little: with no lines at all the loop would check
    // nothing and pass. A case added to the script has to be counted here.
    EXPECT_EQ(cases, 8);
}

}  // namespace
}  // namespace zel::test
