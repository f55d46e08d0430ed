// The extension-list, authority-key-identifier and AlgorithmIdentifier programs over inputs and
// expected values that Python's asn1crypto and cryptography build: fields, statuses of malformed
// input (10001 a mismatch, 10008 a missing element, 10022 a header not in DER form) and the bytes
// written back.

#include "CertFixture.h"

#include "base/mem.h"
#include "cert/extensions/cert_ext.h"
#include "cert/extensions/cert_ext_programs.h"
#include "cert/cert_internal.h"

#include <algorithm>
#include <sstream>

namespace zel::test {
namespace {

// Answered both when a decoder lacks a required element and when a writer or getter is asked for
// something that is not there, so the list, authority-key and AlgorithmIdentifier tests all share
// it.
constexpr int kMissing = 10008;
constexpr int kTooSmall = 10016;
// The tree node that holds an extension list. Item 1 under it is the count; the extensions follow
// from item 2, three ids apiece.
constexpr std::int32_t kList = 108;

// Printed as one record per line, words split by spaces, the first word naming the record's kind.
// Labels therefore hold no spaces, and an absent field is printed as "-" so that the words after
// it keep their places. The key is generated afresh on each run, so the certificate bytes differ
// from run to run and are never compared with fixed ones.
const char* kCases = R"PY(
import datetime
from asn1crypto import core, x509 as ax, algos
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.x509.oid import NameOID

def seq(*parts):
    return core.Sequence(contents=b"".join(parts)).dump()
def oid(dotted):
    return core.ObjectIdentifier(dotted).dump()
def octets(b):
    return core.OctetString(b).dump()
def boolean(content):
    return core.Boolean(contents=content).dump()

# A certificate with extensions, critical and not, written by cryptography.
key = ec.generate_private_key(ec.SECP256R1())
name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "list test")])
now = datetime.datetime(2026, 1, 1)
builder = (x509.CertificateBuilder().subject_name(name).issuer_name(name).public_key(key.public_key())
           .serial_number(77).not_valid_before(now).not_valid_after(now + datetime.timedelta(days=30))
           .add_extension(x509.BasicConstraints(ca=True, path_length=2), critical=True)
           .add_extension(x509.KeyUsage(True, False, False, False, False, True, True, False, False), critical=True)
           .add_extension(x509.SubjectAlternativeName([x509.DNSName("a.example"), x509.DNSName("b.example")]), critical=False)
           .add_extension(x509.SubjectKeyIdentifier.from_public_key(key.public_key()), critical=False)
           .add_extension(x509.AuthorityKeyIdentifier.from_issuer_public_key(key.public_key()), critical=False)
           .add_extension(x509.UnrecognizedExtension(x509.ObjectIdentifier("1.3.6.1.4.1.99999.1"), b"\x04\x00"), critical=True))
cert = builder.sign(key, hashes.SHA256())
parsed = ax.Certificate.load(cert.public_bytes(serialization.Encoding.DER))
exts = parsed["tbs_certificate"]["extensions"]

def emit_list(label, der, canonical, items):
    print("LIST", label, der.hex(), canonical.hex())
    for o, c, v in items:
        print("EXT", o.hex(), c, v.hex())

items = [(e["extn_id"].contents, 1 if e["critical"].native else 0, e["extn_value"].contents) for e in exts]
# The [3] wrapper's content is the Extensions SEQUENCE.
extensions_der = core.Asn1Value.load(exts.dump()).contents
emit_list("python_certificate", extensions_der, extensions_der, items)

# Empty list.
emit_list("empty", seq(), seq(), [])

# A critical flag present but false is left out; a true one whose byte is 0x01 reads as critical
# and is written back as 0xFF.
a = seq(oid("1.2.3.4"), boolean(b"\x00"), octets(b"\x05\x00"))
b = seq(oid("1.2.3.5"), boolean(b"\x01"), octets(b"\x30\x00"))
c = seq(oid("1.2.3.6"), octets(b""))
emit_list("flag_forms", seq(a, b, c),
          seq(seq(oid("1.2.3.4"), octets(b"\x05\x00")), seq(oid("1.2.3.5"), boolean(b"\xff"), octets(b"\x30\x00")), c),
          [(core.ObjectIdentifier("1.2.3.4").contents, 0, b"\x05\x00"),
           (core.ObjectIdentifier("1.2.3.5").contents, 1, b"\x30\x00"),
           (core.ObjectIdentifier("1.2.3.6").contents, 0, b"")])

good = seq(oid("1.2.3.4"), octets(b"\x05\x00"))
# Malformed lists: 10001 a mismatch, 10008 a missing element, 10022 a header not in DER form.
bad = [
    ("set_outside", 10001, core.Set(contents=good).dump()),
    ("member_not_sequence", 10001, seq(core.Integer(1).dump())),
    ("oid_is_integer", 10001, seq(seq(core.Integer(1).dump(), octets(b"\x05\x00")))),
    ("value_missing", 10008, seq(seq(oid("1.2.3.4")))),
    ("value_missing_after_flag", 10008, seq(seq(oid("1.2.3.4"), boolean(b"\xff")))),
    ("value_not_octets", 10001, seq(seq(oid("1.2.3.4"), core.Integer(5).dump()))),
    ("flag_two_bytes", 10001, seq(seq(oid("1.2.3.4"), boolean(b"\xff\xff"), octets(b"\x05\x00")))),
    ("flag_empty", 10001, seq(seq(oid("1.2.3.4"), boolean(b""), octets(b"\x05\x00")))),
    ("element_after_value", 10001, seq(seq(oid("1.2.3.4"), octets(b"\x05\x00"), core.Null().dump()))),
    ("long_form_length", 10022, b"\x30\x81" + bytes([len(good)]) + good),
    ("truncated", 10001, seq(good)[:-1]),
]
for label, status, der in bad:
    print("BADLIST", label, status, der.hex())

# Authority key identifiers.
issuer = [ax.GeneralName(name="directory_name", value=ax.Name.build({"common_name": "issuer"})),
          ax.GeneralName(name="dns_name", value="ca.example")]
akis = [
    ("all_three", ax.AuthorityKeyIdentifier({"key_identifier": bytes(range(20)), "authority_cert_issuer": issuer,
                                              "authority_cert_serial_number": 0x0102030405})),
    ("key_only", ax.AuthorityKeyIdentifier({"key_identifier": b"\xaa\xbb"})),
    ("issuer_and_serial", ax.AuthorityKeyIdentifier({"authority_cert_issuer": issuer,
                                                      "authority_cert_serial_number": 128})),
    ("empty", ax.AuthorityKeyIdentifier.load(seq())),
]
for label, value in akis:
    def part(field):
        return value[field].contents.hex() if value[field].native is not None else "-"
    print("AKI", label, value.dump().hex(), part("key_identifier"), part("authority_cert_issuer"),
          part("authority_cert_serial_number"))
# cryptography's own encoding of its identifier, as it writes it into certificates.
made = x509.AuthorityKeyIdentifier.from_issuer_public_key(key.public_key())
mine = ax.AuthorityKeyIdentifier.load(made.public_bytes())
print("AKI", "cryptography", made.public_bytes().hex(), mine["key_identifier"].contents.hex(), "-", "-")

k0 = core.OctetString(b"\x01\x02").dump()
k0 = b"\x80" + k0[1:]
s2 = b"\x82\x01\x05"
bad_aki = [
    ("not_sequence", 10001, core.Set(contents=k0).dump()),
    ("serial_before_key", 10001, seq(s2, k0)),
    ("tag_three", 10001, seq(b"\x83\x01\x05")),
    ("key_twice", 10001, seq(k0, k0)),
    ("key_constructed", 10001, seq(b"\xa0\x02\x04\x00")),
    ("trailing_bytes", 10022, seq(k0) + b"\x00"),
    ("long_form_length", 10022, b"\x30\x81\x04" + k0),
]
for label, status, der in bad_aki:
    print("BADAKI", label, status, der.hex())

# AlgorithmIdentifiers: the OID read, the parameters one element at most.
rsa = core.ObjectIdentifier("1.2.840.113549.1.1.11")
ecdsa = core.ObjectIdentifier("1.2.840.10045.4.3.2")
pss = core.ObjectIdentifier("1.2.840.113549.1.1.10")
print("ALG", "rsa_null", algos.SignedDigestAlgorithm({"algorithm": "sha256_rsa"}).dump().hex(), rsa.contents.hex())
print("ALG", "ecdsa_bare", seq(ecdsa.dump()).hex(), ecdsa.contents.hex())
print("ALG", "pss_parameters", algos.SignedDigestAlgorithm({"algorithm": "rsassa_pss",
      "parameters": algos.RSASSAPSSParams({"hash_algorithm": {"algorithm": "sha256"}})}).dump().hex(), pss.contents.hex())
print("ALG", "two_parameters", seq(rsa.dump(), core.Null().dump(), core.Null().dump()).hex(), "-")
print("ALG", "null_first", seq(core.Null().dump(), rsa.dump()).hex(), "-")
print("ALG", "empty", seq().hex(), "-")
print("ALG", "not_sequence", core.Set(contents=rsa.dump()).dump().hex(), "-")
for o, null in [(rsa, 1), (core.ObjectIdentifier("1.2.840.113549.1.1.5"), 1), (ecdsa, 0),
                (core.ObjectIdentifier("1.2.840.10040.4.3"), 0)]:
    expected = seq(o.dump(), core.Null().dump()) if null else seq(o.dump())
    print("ALGENC", o.contents.hex(), null, expected.hex())
)PY";

struct Extension {
    Bytes oid;
    bool critical = false;
    Bytes value;
};
struct ListCase {
    std::string name;
    Bytes der;
    Bytes canonical;  // written back: no BOOLEAN for a non-critical one, 0xFF for a critical one
    // Filled from the EXT lines that follow the LIST line, in encoding order; expectItems relies
    // on that order to work out item ids.
    std::vector<Extension> extensions;
};
// Shared by malformed lists and malformed key identifiers; status is the exact answer the decoder
// must give, not merely some failure.
struct BadCase {
    std::string name;
    int status = 0;
    Bytes der;
};
struct AkiCase {
    std::string name;
    Bytes value;
    // Key identifier, issuer, serial, in that order: the field test picks an entry by the info id
    // less one.
    std::string fields[3];  // hex, or "-" when absent
};
struct AlgCase {
    std::string name;
    Bytes der;
    std::string oid;  // hex, or "-" when it cannot be read
};
// The OID is given as bare contents, while expected is the whole SEQUENCE with its header.
struct AlgEncodeCase {
    Bytes oid;
    bool withNull = false;
    Bytes expected;
};

// Each vector keeps the order in which the script prints. ListDecodesBesideOtherItems takes the
// first list, so the certificate's list has to stay first in the script.
struct Cases {
    std::vector<ListCase> lists;
    std::vector<BadCase> badLists;
    std::vector<AkiCase> akis;
    std::vector<BadCase> badAkis;
    std::vector<AlgCase> algs;
    std::vector<AlgEncodeCase> algEncodes;
};

// Runs the script on the first call and keeps the parsed result for the life of the process, so
// all the tests see the same generated key and Python starts once.
const Cases& cases() {
    static const Cases made = [] {
        Cases out;
        const ProcessResult r = runProcess({kSystemPython, "-c", kCases});
        // EXPECT rather than ASSERT, because ASSERT returns without a value and this lambda
        // returns Cases. After a failed run, whatever was printed is still parsed, which is why
        // tests check that their vector is not empty before looping.
        EXPECT_EQ(r.exitCode, 0) << r.err;
        std::istringstream lines(r.out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string kind;
            words >> kind;
            if (kind == "LIST") {
                ListCase c;
                std::string der, canonical;
                words >> c.name >> der >> canonical;
                c.der = fromHex(der);
                c.canonical = fromHex(canonical);
                // Stored with no extensions yet; the EXT lines below add to it in place.
                out.lists.push_back(c);
            } else if (kind == "EXT") {
                Extension e;
                std::string oid, value;
                int critical = 0;
                // A value of zero length prints as nothing, so the last extraction then fails and
                // leaves the string empty, which is the wanted content.
                words >> oid >> critical >> value;
                e.oid = fromHex(oid);
                e.critical = critical != 0;
                e.value = fromHex(value);
                // An EXT line belongs to the latest LIST line. The script must print the LIST line
                // first, since back() on an empty vector is undefined.
                out.lists.back().extensions.push_back(e);
            } else if (kind == "BADLIST" || kind == "BADAKI") {
                // BADLIST and BADAKI lines have the same layout; only the vector they go to
                // differs.
                BadCase c;
                std::string der;
                words >> c.name >> c.status >> der;
                c.der = fromHex(der);
                (kind == "BADLIST" ? out.badLists : out.badAkis).push_back(c);
            } else if (kind == "AKI") {
                AkiCase c;
                std::string value;
                // The fields stay text because "-" is not hex. They are compared with toHex output
                // later, so both sides must use lower-case digits, as Python's hex() does.
                words >> c.name >> value >> c.fields[0] >> c.fields[1] >> c.fields[2];
                c.value = fromHex(value);
                out.akis.push_back(c);
            } else if (kind == "ALG") {
                AlgCase c;
                std::string der;
                words >> c.name >> der >> c.oid;
                c.der = fromHex(der);
                out.algs.push_back(c);
            } else if (kind == "ALGENC") {
                AlgEncodeCase c;
                std::string oid, expected;
                int withNull = 0;
                words >> oid >> withNull >> expected;
                c.oid = fromHex(oid);
                c.withNull = withNull != 0;
                c.expected = fromHex(expected);
                out.algEncodes.push_back(c);
            }
        }
        return out;
    }();
    return made;
}

// Gives null for any nonzero status, so a caller cannot tell an absent item from another failure
// of the lookup.
const Z_ITEM* listItem(Z_NODE_TREE* tree, std::int32_t id) {
    Z_ITEM* item = nullptr;
    return zi_node_tree_find(tree, kList, id, nullptr, &item, 0) == 0 ? item : nullptr;
}

// Gives empty bytes for a missing item and for one without data. The null check matters because
// some items, such as the list's count, carry a number in the length with no data behind it.
Bytes itemBytes(const Z_ITEM* item) {
    if (item == nullptr || item->data == nullptr || item->length <= 0) return {};
    return Bytes(item->data, item->data + item->length);
}

// The list items of a decoded tree against what Python read.
void expectItems(Z_NODE_TREE* tree, const ListCase& c) {
    // Starts at a value no list can have, so a call that succeeds without writing the count fails
    // the comparison below.
    std::int32_t count = -1;
    ASSERT_EQ(zi_ext_list_count(tree, &count), 0);
    // Has to hold before the loop, which uses the tree's count to index the expected extensions. A
    // failing ASSERT leaves only this helper; the calling test goes on.
    ASSERT_EQ(count, static_cast<std::int32_t>(c.extensions.size()));
    for (std::int32_t i = 0; i < count; ++i) {
        SCOPED_TRACE(i);
        const Extension& e = c.extensions[static_cast<std::size_t>(i)];
        // Three ids per extension after the count at 1: extension 0 has OID 2, flag 3, value 4,
        // and extension 1 has 5, 6, 7. The ids keep this stride even when a flag item is left out.
        const Z_ITEM* oid = listItem(tree, 3 * i + 2);
        const Z_ITEM* flag = listItem(tree, 3 * i + 3);
        const Z_ITEM* value = listItem(tree, 3 * i + 4);
        ASSERT_NE(oid, nullptr);
        ASSERT_NE(value, nullptr);
        EXPECT_EQ(itemBytes(oid), e.oid);
        EXPECT_EQ(itemBytes(value), e.value);
        // List items carry tag 0 rather than the ASN.1 tags of their elements, 6 for an OID and 4
        // for an OCTET STRING.
        EXPECT_EQ(oid->tag, 0);
        EXPECT_EQ(value->tag, 0);
        if (e.critical) {
            ASSERT_NE(flag, nullptr);
            // The decoder normalises the flag: in flag_forms the second extension arrives with the
            // byte 0x01 and must be held as 0xFF.
            EXPECT_EQ(itemBytes(flag), Bytes{0xFF});
        } else {
            // A non-critical extension has no flag item at all, whether its BOOLEAN was absent or
            // present as 0x00. The writer's canonical form has no BOOLEAN for either.
            EXPECT_EQ(flag, nullptr);
        }
    }
}

// Encodes in two calls, the first to learn the length and the second to write. status receives the
// answer of the last call made; on failure the result is empty, so a caller that needs the reason
// must pass status.
Bytes encodeList(Z_NODE_TREE* tree, int* status = nullptr) {
    std::uint32_t length = 0;
    // A null buffer asks for the length only and succeeds, unlike a real buffer that is too short.
    // An incomplete tree can already fail here, and then the second call is skipped.
    int rc = zi_ext_list_encode(tree, 0, nullptr, &length);
    Bytes out(length);
    if (rc == 0) rc = zi_ext_list_encode(tree, length, out.data(), &length);
    if (status != nullptr) *status = rc;
    if (rc != 0) return {};
    out.resize(length);
    return out;
}

class CertExtProgramsTest : public CertTest {};

// Every list decodes to the items Python reads, packed (keep 0) or not (keep 1), and the items
// are copies: the input can go right after. Written back, the list is the DER Python wrote.
TEST_F(CertExtProgramsTest, ListsDecodeToTheirItemsAndComeBack) {
    // Without this check an empty vector would let the loop below pass with nothing tested.
    ASSERT_FALSE(cases().lists.empty());
    for (const ListCase& c : cases().lists) {
        for (std::int32_t keep : {0, 1}) {
            SCOPED_TRACE(c.name + " keep " + std::to_string(keep));
            // Trailing bytes are not part of the list.
            Bytes input = c.der;
            // The list ends two bytes before the input does: the empty list, 30 00, becomes four
            // bytes of which two must be reported as consumed.
            input.push_back(0x00);
            input.push_back(0x00);
            Z_NODE_TREE* tree = nullptr;
            std::uint32_t consumed = 0;
            ASSERT_EQ(zi_node_tree_decode(&tree, nullptr, keep, static_cast<std::uint32_t>(input.size()), input.data(),
                                          &consumed),
                      0);
            EXPECT_EQ(consumed, c.der.size());
            // Overwriting the input, rather than releasing it, makes an item that still points
            // into it show up as 0xEE bytes instead of a read of freed memory.
            std::fill(input.begin(), input.end(), std::uint8_t{0xEE});
            expectItems(tree, c);
            // Compared with canonical, not with the input, because the two can differ. The first
            // extension of flag_forms takes 14 bytes with its false BOOLEAN and 11 without it.
            EXPECT_EQ(encodeList(tree), c.canonical);
            // A short buffer is refused and told the length it needs.
            std::uint32_t length = 0;
            // One byte short of what is needed. Even the empty list, two bytes long, leaves a
            // buffer of one byte, so the pointer is not null and the call is not taken for a
            // length query.
            Bytes small(c.canonical.size() - 1);
            EXPECT_EQ(zi_ext_list_encode(tree, static_cast<std::uint32_t>(small.size()), small.data(), &length),
                      kTooSmall);
            EXPECT_EQ(length, c.canonical.size());
            // Only after the last check, since the items looked up above belong to the tree.
            zi_node_tree_free(tree);
        }
    }
}

// A list decoded into a tree that already holds other items keeps them and replaces the list.
TEST_F(CertExtProgramsTest, ListDecodesBesideOtherItems) {
    // The generated certificate's list, with six extensions, so its items run from id 1 to id 19
    // (3 * 5 + 4).
    const ListCase& c = cases().lists.front();
    // A tree on the stack must go through zi_node_tree_init before items are added, unlike the
    // null pointer that zi_node_tree_decode fills in itself.
    Z_NODE_TREE tree{};
    ASSERT_EQ(zi_node_tree_init(&tree, nullptr), 0);
    const Bytes other = fromHex("0102");
    ASSERT_EQ(zi_node_tree_add(&tree, 96, 7, 0, other.data(), 2, ZI_ITEM_COPY), 0);
    // A stale count of 40, passed as the length with null data. The decoded list has six
    // extensions, so expectItems fails on the count if the decoder leaves this item in force.
    ASSERT_EQ(zi_node_tree_add(&tree, kList, 1, 0, nullptr, 40, 0), 0);
    ASSERT_EQ(zi_ext_list_decode(&tree, c.der.data(), static_cast<std::uint32_t>(c.der.size()), nullptr), 0);
    expectItems(&tree, c);
    Z_ITEM* kept = nullptr;
    ASSERT_EQ(zi_node_tree_find(&tree, 96, 7, nullptr, &kept, 0), 0);
    EXPECT_EQ(itemBytes(kept), other);
    // The writer takes only what is under the list's node; the item at node 96 must not reach the
    // output.
    EXPECT_EQ(encodeList(&tree), c.canonical);
    zi_node_tree_free(&tree);
}

TEST_F(CertExtProgramsTest, MalformedListsAnswerTheEngineStatus) {
    ASSERT_FALSE(cases().badLists.empty());
    // Two of the cases traced: long_form_length starts 30 81 0b where DER demands 30 0b, as 11
    // fits the short form, so the header itself is refused with 10022. truncated drops the last
    // byte, so the outer length runs past the input and the answer is 10001.
    for (const BadCase& c : cases().badLists) {
        SCOPED_TRACE(c.name);
        Z_NODE_TREE* tree = nullptr;
        EXPECT_EQ(zi_node_tree_decode(&tree, nullptr, 0, static_cast<std::uint32_t>(c.der.size()), c.der.data(), nullptr),
                  c.status);
        // A failed decoding must hand out no tree, which leaves the caller nothing to free.
        EXPECT_EQ(tree, nullptr);
    }
}

// The writer needs the count and each extension's OID and value.
TEST_F(CertExtProgramsTest, IncompleteListsAreNotWritten) {
    struct Case {
        const char* name;
        std::int32_t count;             // the count item's value; 0 leaves the count out
        std::vector<std::int32_t> ids;  // the OID (2) and value (4) items given
    };
    // The same two bytes stand in as OID and as value; the cases differ only in which items exist.
    const Bytes bytes = fromHex("2a03");
    // In the last case the count promises two extensions while only items 2 and 4 exist, so the
    // writer misses OID 5 and value 7 of the second one.
    for (const Case& c : {Case{"no count", 0, {2, 4}}, Case{"no value", 1, {2}}, Case{"no OID", 1, {4}},
                          Case{"count beyond the items", 2, {2, 4}}}) {
        SCOPED_TRACE(c.name);
        Z_NODE_TREE tree{};
        ASSERT_EQ(zi_node_tree_init(&tree, nullptr), 0);
        if (c.count > 0) {
            // The count travels in the length argument with null data, so there is nothing to copy
            // and the flags are 0.
            ASSERT_EQ(zi_node_tree_add(&tree, kList, 1, 0, nullptr, c.count, 0), 0);
        }
        for (std::int32_t id : c.ids) {
            ASSERT_EQ(zi_node_tree_add(&tree, kList, id, 0, bytes.data(), 2, ZI_ITEM_COPY), 0);
        }
        int status = 0;
        // The bytes returned are ignored: encodeList gives an empty result on failure, and the
        // status is what tells the reason.
        encodeList(&tree, &status);
        EXPECT_EQ(status, kMissing);
        zi_node_tree_free(&tree);
    }
}

class AuthorityKeyTest : public CertTest {
protected:
    using Holder = ZEL::UniquePtr<Z_EXT>;
    // Builds an extension object of the authority-key kind around the given value. Setting a
    // malformed value must succeed too, as the malformed cases come through here; their status
    // shows only when a field is read.
    void make(Holder& holder, const Bytes& value) {
        ASSERT_EQ(Z_EXT_new(lib, nullptr, 0, holder.out()), 0);
        std::int32_t kind = ZI_EXT_AUTHORITY_KEY_ID;
        ASSERT_EQ(Z_EXT_set_info(holder.get(), ZI_EXT_INFO_KIND, &kind), 0);
        // Z_DATA has a non-const pointer, hence the cast.
        Z_DATA bytes{static_cast<std::uint32_t>(value.size()), const_cast<std::uint8_t*>(value.data())};
        ASSERT_EQ(Z_EXT_set_info(holder.get(), ZI_EXT_INFO_VALUE, &bytes), 0);
    }
};

// Each field is the content of its element, handed out from the extension's own value.
TEST_F(AuthorityKeyTest, FieldsAreThoseAsn1cryptoReads) {
    ASSERT_FALSE(cases().akis.empty());
    for (const AkiCase& c : cases().akis) {
        SCOPED_TRACE(c.name);
        Holder holder;
        make(holder, c.value);
        // The extension's own value, fetched first so that each field's pointer can be checked
        // against its bounds.
        Z_DATA value{};
        ASSERT_EQ(Z_EXT_get_info(holder.get(), ZI_EXT_INFO_VALUE, &value), 0);
        for (std::int32_t id : {ZI_EXT_INFO_AKI_KEY_ID, ZI_EXT_INFO_AKI_ISSUER, ZI_EXT_INFO_AKI_SERIAL}) {
            SCOPED_TRACE(id);
            Z_DATA out{};
            const int rc = Z_EXT_get_info(holder.get(), id, &out);
            // Works only while the three ids are 1, 2 and 3 in the order of the printed fields.
            const std::string& expected = c.fields[id - 1];
            if (expected == "-") {
                // An absent optional field is reported as missing, not as success with zero
                // length. For the empty SEQUENCE this holds for all three ids.
                EXPECT_EQ(rc, kMissing);
                continue;
            }
            ASSERT_EQ(rc, 0);
            // The serial comes out as raw INTEGER content, sign byte included: 128 is expected as
            // 0080.
            EXPECT_EQ(toHex(out.data, out.length), expected);
            // Together with the next check this shows that the field is a view into the value and
            // not a separate copy, so the caller has nothing to free.
            EXPECT_GE(out.data, value.data);
            EXPECT_LE(out.data + out.length, value.data + value.length);
        }
    }
}

// A malformed value answers the same status on every call: a failed decoding leaves nothing behind.
TEST_F(AuthorityKeyTest, MalformedValuesAnswerTheEngineStatus) {
    ASSERT_FALSE(cases().badAkis.empty());
    for (const BadCase& c : cases().badAkis) {
        SCOPED_TRACE(c.name);
        Holder holder;
        make(holder, c.der);
        // The key identifier is asked for twice, with another field between, to catch state left
        // by the first failure. The whole value is decoded before a field is given: in
        // serial_before_key the serial comes first and is well formed, yet asking for it still
        // answers 10001.
        for (std::int32_t id : {ZI_EXT_INFO_AKI_KEY_ID, ZI_EXT_INFO_AKI_SERIAL, ZI_EXT_INFO_AKI_KEY_ID}) {
            Z_DATA out{};
            EXPECT_EQ(Z_EXT_get_info(holder.get(), id, &out), c.status);
        }
    }
}

// The OID of an AlgorithmIdentifier, its parameters one element at most.
TEST_F(CertExtProgramsTest, AlgorithmIdentifierOid) {
    ASSERT_FALSE(cases().algs.empty());
    for (const AlgCase& c : cases().algs) {
        SCOPED_TRACE(c.name);
        const std::uint8_t* oid = nullptr;
        std::uint32_t length = 0;
        const int rc = zi_cert_alg_identifier_oid(nullptr, c.der.data(), static_cast<std::uint32_t>(c.der.size()),
                                                  &oid, &length);
        if (c.oid == "-") {
            // Every unreadable form gives this one status, even a SET in place of the SEQUENCE,
            // where the list decoder answers 10001.
            EXPECT_EQ(rc, kMissing);
            continue;
        }
        ASSERT_EQ(rc, 0);
        // Contents only, without the 06 tag and length: ecdsa_bare gives 2a8648ce3d040302.
        EXPECT_EQ(toHex(oid, length), c.oid);
        // The OID is handed out where it lies in the input.
        EXPECT_GE(oid, c.der.data());
        EXPECT_LE(oid + length, c.der.data() + c.der.size());
    }
}

// The writer: NULL parameters where asked (the RSA ids), none otherwise.
TEST_F(CertExtProgramsTest, AlgorithmIdentifierWriter) {
    ASSERT_FALSE(cases().algEncodes.empty());
    Z_MEM* mem = nullptr;
    // The same memory object serves the trees and the encoded output, and the output has to be
    // released through it.
    ASSERT_EQ(zi_mem_get_default(&mem), 0);
    for (const AlgEncodeCase& c : cases().algEncodes) {
        SCOPED_TRACE(toHex(c.oid));
        Z_NODE_TREE tree{};
        ASSERT_EQ(zi_node_tree_init(&tree, mem), 0);
        // The writer takes its OID from this item of the tree, not from an argument. ZI_ITEM_COPY
        // gives the tree its own bytes.
        ASSERT_EQ(zi_node_tree_add(&tree, ZI_CERT_NODE_SIGNING, ZI_CERT_SIGNING_OID, 6, c.oid.data(),
                                   static_cast<std::int32_t>(c.oid.size()), ZI_ITEM_COPY),
                  0);
        std::uint8_t* der = nullptr;
        std::uint32_t length = 0;
        ASSERT_EQ(zi_cert_alg_encode_identifier(&tree, c.withNull, mem, &der, &length), 0);
        // With NULL parameters the nine-byte sha256 RSA OID gives 30 0d 06 09, the OID, then 05
        // 00. The eight-byte ECDSA one without them gives 30 0a 06 08 and the OID.
        EXPECT_EQ(Bytes(der, der + length), c.expected);
        // The writer allocated this buffer from mem and the caller owns it; freeing the tree does
        // not cover it.
        zi_mem_free(mem, der);
        zi_node_tree_free(&tree);
    }
    // Without the OID there is nothing to write.
    Z_NODE_TREE empty{};
    ASSERT_EQ(zi_node_tree_init(&empty, mem), 0);
    std::uint8_t* der = nullptr;
    std::uint32_t length = 0;
    // NULL parameters are asked for here, and they alone must not be enough to produce an
    // identifier.
    EXPECT_EQ(zi_cert_alg_encode_identifier(&empty, true, mem, &der, &length), kMissing);
    // The output pointer stays null on failure, so no buffer has to be released on this path.
    EXPECT_EQ(der, nullptr);
    zi_node_tree_free(&empty);
}

}  // namespace
}  // namespace zel::test
