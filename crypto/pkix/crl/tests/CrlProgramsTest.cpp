// The revocation list's template programs: the revoked list read alone agrees with what
// asn1crypto reads from lists the cryptography package wrote, and damaged lists get the
// status the programs' conventions give them (a mismatch 10001, a missing element 10008).

#include "CrlFixture.h"

#include "asn1/node_tree.h"
#include "pkix/crl/crl_programs.h"
#include "z_err.h"
#include "ZEL/Scoped.h"

namespace zel::test {
namespace {

constexpr std::int32_t kFields = 97;
constexpr std::int32_t kCount = 31;
// Each entry takes three ids in a row, for serial, date and extensions, so entry 0 has 32 to 34
// and entry 2 has 38 to 40. The ids are fixed by position, whether or not an entry has extensions.
constexpr std::int32_t kFirstEntry = 32;

// Writes a list with entries of both time forms and with and without extensions; prints the
// revoked list's DER, then one line per entry: serial content, date tag and content, the
// extensions' DER or "-".
const char* kRevokedScript = R"PY(
import datetime, sys
from cryptography import x509
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
from asn1crypto import crl as acrl
key = ec.generate_private_key(ec.SECP256R1())
name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Revoking CA")])
now = datetime.datetime(2026, 12, 1)
b = x509.CertificateRevocationListBuilder().issuer_name(name).last_update(now).next_update(now + datetime.timedelta(days=7))
dates = [now, datetime.datetime(2051, 3, 4, 5, 6, 7), datetime.datetime(1999, 1, 2)]
for i in range(int(sys.argv[1])):
    r = x509.RevokedCertificateBuilder().serial_number(i * 7919 + (1 << (i % 70))).revocation_date(dates[i % 3])
    if i % 4 == 1:
        r = r.add_extension(x509.CRLReason(x509.ReasonFlags.key_compromise), False)
    if i % 4 == 2:
        r = r.add_extension(x509.InvalidityDate(datetime.datetime(2026, 1, 1)), False)
    b = b.add_revoked_certificate(r.build())
crl = b.sign(key, hashes.SHA256())
l = acrl.CertificateList.load(crl.public_bytes(x509.base.serialization.Encoding.DER))
revoked = l["tbs_cert_list"]["revoked_certificates"]
print(revoked.dump().hex())
for e in revoked:
    date = e["revocation_date"].chosen
    ext = e["crl_entry_extensions"]
    print(e["user_certificate"].contents.hex(), date.tag, date.contents.hex(),
          ext.dump().hex() if len(ext) else "-")
)PY";

// A fresh tree for each decode, so that items left by one list cannot be found while another is
// checked.
struct TreeHolder {
    ZEL::Scoped<Z_NODE_TREE> tree;
    TreeHolder() { static_cast<void>(zi_node_tree_init(tree.get(), nullptr)); }
    TreeHolder(const TreeHolder&) = delete;
    TreeHolder& operator=(const TreeHolder&) = delete;
    // Turns any failed lookup into null, whatever its status, which lets the tests state that an
    // optional item is absent by comparing with nullptr.
    const Z_ITEM* item(std::int32_t id) {
        Z_ITEM* found = nullptr;
        return zi_node_tree_find(tree.get(), kFields, id, nullptr, &found, 0) == 0 ? found : nullptr;
    }
};

using CrlProgramsTest = CrlTest;

// Decodes the revoked list by itself, without the rest of the revocation list around it, and walks
// the resulting items next to the script's lines. The expected values come from the same run that
// made the list, so the fresh key of each run does not matter.
TEST_F(CrlProgramsTest, RevokedListAloneAgreesWithAsn1crypto) {
    // An empty list: no entries, count 0.
    {
        const Bytes empty = fromHex("3000");
        TreeHolder holder;
        // The two bytes are a SEQUENCE tag and a zero length. The null last argument shows that a
        // caller may leave out the consumed count.
        ASSERT_EQ(zi_crl_tmpl_decode_revoked(holder.tree.get(), empty.data(), 2, nullptr), 0);
        ASSERT_NE(holder.item(kCount), nullptr);
        // The number of entries is carried in the item's length field, and the item exists even
        // when that number is 0. Code that looks for the count must therefore read length and not
        // data.
        EXPECT_EQ(holder.item(kCount)->length, 0);
        EXPECT_EQ(holder.item(kFirstEntry), nullptr);
    }
    // The script picks the date by i % 3 and the extension by i % 4, so the pairings repeat every
    // 12 entries. One entry covers the plain case, 13 cover every pairing and start over, and 40
    // also bring serials of up to 40 significant bits.
    for (int entries : {1, 13, 40}) {
        SCOPED_TRACE(entries);
        const ProcessResult r = runProcess({kSystemPython, "-c", kRevokedScript, std::to_string(entries)});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        std::istringstream lines(r.out);
        std::string listHex;
        // Only the first line is taken here; the stream then stands at the first entry line, where
        // the loop below goes on reading.
        std::getline(lines, listHex);
        const Bytes list = fromHex(listHex);
        TreeHolder holder;
        std::uint32_t consumed = 0;
        ASSERT_EQ(zi_crl_tmpl_decode_revoked(holder.tree.get(), list.data(), static_cast<std::uint32_t>(list.size()),
                                             &consumed),
                  0);
        // The decoder reports how far it read, which must be the whole list including its header.
        EXPECT_EQ(consumed, list.size());
        const Z_ITEM* count = holder.item(kCount);
        ASSERT_NE(count, nullptr);
        EXPECT_EQ(count->length, entries);
        int i = 0;
        for (std::string line; std::getline(lines, line); ++i) {
            const std::vector<std::string> w = words(line);
            // The script prints "-" for missing extensions, so a line has four words in either
            // case and the indexes below hold.
            ASSERT_EQ(w.size(), 4u);
            // For i = 3 this gives 41, so the date is looked up at 42 and the extensions at 43.
            const std::int32_t first = kFirstEntry + 3 * i;
            const Z_ITEM* serial = holder.item(first);
            const Z_ITEM* date = holder.item(first + 1);
            const Z_ITEM* extensions = holder.item(first + 2);
            ASSERT_NE(serial, nullptr);
            ASSERT_NE(date, nullptr);
            EXPECT_EQ(toHex(serial->data, static_cast<std::size_t>(serial->length)), w[0]);
            // Dates up to 2049 are written as UTCTime, tag 23, and later ones as GeneralizedTime,
            // tag 24. The 2051 date is thus the one that brings the second form, for i = 1, 4, 7
            // and so on.
            EXPECT_EQ(std::to_string(date->tag), w[1]);
            EXPECT_EQ(toHex(date->data, static_cast<std::size_t>(date->length)), w[2]);
            // An absent optional element leaves a gap and does not shift what follows: entry 0 has
            // no extensions, so id 34 is not found, yet entry 1 still starts at 35.
            if (w[3] == "-") {
                EXPECT_EQ(extensions, nullptr);
            } else {
                ASSERT_NE(extensions, nullptr);
                EXPECT_EQ(toHex(extensions->data, static_cast<std::size_t>(extensions->length)), w[3]);
            }
        }
        // Without this, output that broke off early would pass with the remaining entries
        // unchecked.
        EXPECT_EQ(i, entries);
    }
}

// Damaged copies of a list cryptography wrote, "name status hex" per line.
const char* kDamageScript = R"PY(
import datetime
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID
key = ec.generate_private_key(ec.SECP256R1())
name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "Revoking CA")])
now = datetime.datetime(2026, 12, 1)
r = x509.RevokedCertificateBuilder().serial_number(77).revocation_date(now).add_extension(
    x509.CRLReason(x509.ReasonFlags.key_compromise), False).build()
crl = (x509.CertificateRevocationListBuilder().issuer_name(name).last_update(now)
       .next_update(now + datetime.timedelta(days=7)).add_revoked_certificate(r)
       .add_extension(x509.CRLNumber(5), False).sign(key, hashes.SHA256()))
der = crl.public_bytes(serialization.Encoding.DER)

def length(n):
    if n < 0x80:
        return bytes([n])
    b = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(b)]) + b

def el(tag, content):
    return bytes([tag]) + length(len(content)) + content

def split(content):
    out, i = [], 0
    while i < len(content):
        tag, n, j = content[i], content[i + 1], i + 2
        if n & 0x80:
            k = n & 0x7F
            n, j = int.from_bytes(content[j:j + k], "big"), j + k
        out.append((tag, content[j:j + n]))
        i = j + n
    return out

join = lambda parts: b"".join(el(t, c) for t, c in parts)
outer = split(split(der)[0][1])
tbs = split(outer[0][1])
# version, algorithm, issuer, thisUpdate, nextUpdate, revoked, [0] extensions
entry = split(split(tbs[5][1])[0][1])
def with_entry(parts):
    t = list(tbs)
    t[5] = (0x30, el(0x30, join(parts)))
    return t
def crl_of(t, rest=None):
    return el(0x30, el(0x30, join(t)) + join(rest if rest is not None else outer[1:]))
cases = [
    ("untouched", 0, crl_of(tbs)),
    ("entry_extra_element", 10001, crl_of(with_entry(entry + [(0x05, b"")]))),
    ("entry_date_octet_string", 10001, crl_of(with_entry([entry[0], (0x04, entry[1][1])] + entry[2:]))),
    ("entry_without_date", 10008, crl_of(with_entry(entry[:1]))),
    ("entry_not_a_sequence", 10001, crl_of(tbs[:5] + [(0x30, el(0x31, join(entry)))] + tbs[6:])),
    ("after_list_extensions", 10001, crl_of(tbs + [(0x05, b"")])),
    ("cut_after_issuer", 10008, crl_of(tbs[:3])),
    ("issuer_not_a_sequence", 10001, crl_of(tbs[:2] + [(0x31, tbs[2][1])] + tbs[3:])),
    ("signature_missing", 10008, crl_of(tbs, outer[1:2])),
    ("after_signature", 10001, crl_of(tbs, outer[1:] + [(0x05, b"")])),
]
for n, s, d in cases:
    print(n, s, d.hex())
)PY";

// The script takes a good list apart and rebuilds it with one change, working out the enclosing
// lengths anew. A case therefore fails on its elements and not on a wrong length: a wrong tag or
// an extra element gives 10001, and content that ends too soon gives 10008, as in
// cut_after_issuer, where thisUpdate is missing.
TEST_F(CrlProgramsTest, DamagedListsGetTheProgramsStatus) {
    const ProcessResult r = runProcess({kSystemPython, "-c", kDamageScript});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    int cases = 0;
    for (std::string line; std::getline(lines, line); ++cases) {
        const std::vector<std::string> w = words(line);
        ASSERT_EQ(w.size(), 3u);
        SCOPED_TRACE(w[0]);
        const Bytes der = fromHex(w[2]);
        ZEL::UniquePtr<Z_CRL> holder;
        // An expectation and not an assertion, so one wrong status does not hide the results of
        // the later cases.
        EXPECT_EQ(decodeCrl(der, holder), std::stoi(w[1]));
        // The control case went through the same splitting and joining as the others. Its round
        // trip shows that the rebuilding itself does no harm, so the other statuses are due to the
        // damage.
        if (w[1] == "0") {
            EXPECT_EQ(encodedCrl(holder.get()), der);
        }
    }
    // A script that printed nothing would leave the loop without a single check. Change this
    // number together with the list of cases in the script.
    EXPECT_EQ(cases, 10);
}

}  // namespace
}  // namespace zel::test
