// The table-driven DER encoder and the EC encodings: named curves and public keys against
// the openssl command, SET OF order against pyasn1's DER encoder, headers, primitive values
// and the status maps.

#include "asn1/der_table.h"
#include "asn1/ec_encoding.h"
#include "asn1/node_tree.h"
#include "asn1/tmpl_programs.h"

#include "TestMem.h"
#include "TmplTestSupport.h"
#include "harness/Bytes.h"
#include "harness/Process.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zel::test;

// Copies the octets out and returns the buffer to mem, which keeps the live block counts of the
// tests at zero. The value must have been allocated from that mem; a null one gives empty Bytes
// and frees nothing.
Bytes take(TestMem& mem, ZI_DER_VALUE v) {
    Bytes out(v.data, v.data + v.length);
    if (v.data != nullptr) zi_mem_free(mem.get(), const_cast<std::uint8_t*>(v.data));
    return out;
}

// Points into b without copying, so b has to outlive the value and stay unchanged. Such a value
// must not go to take, which would free the vector's storage.
ZI_DER_VALUE valueOf(const Bytes& b) { return {b.data(), static_cast<std::uint32_t>(b.size())}; }

// One entry encoded with the values given for slots 0, 1, ...
[[nodiscard]] int encode(TestMem& mem, const ZI_DER_ENTRY* entries, const std::vector<const ZI_DER_VALUE*>& values,
                         Bytes* out) {
    // Starts out null, so take has nothing to free if the encoder fails without setting it.
    ZI_DER_VALUE result{nullptr, 0};
    // The values are looked up by slot number, so the vector needs a place for each slot the
    // entries name.
    const int rc = zi_tmpl_encode_alloc(mem.get(), entries, nullptr, values.data(), &result);
    *out = take(mem, result);
    return rc;
}

constexpr ZI_DER_ENTRY kEnd = {ZI_DER_END, nullptr, nullptr, -1, nullptr};

TEST(DerTable, PrimitiveValuesAndHeaders) {
    TestMem mem;
    const ZI_DER_ENTRY uintEntry[] = {{0x02, nullptr, zi_tmpl_enc_uint, 0, "n"}};
    const ZI_DER_ENTRY int16Entry[] = {{0x02, nullptr, zi_tmpl_enc_int16, 0, "version"}};
    const ZI_DER_ENTRY bitsEntry[] = {{0x03, nullptr, zi_tmpl_enc_bitstring, 0, "bits"}};
    struct Case {
        const ZI_DER_ENTRY* entry;
        const char* value;
        int rc;
        const char* der;
    };
    // 000080 loses its zeros and gets one back, because 80 alone would read as negative; an empty
    // value counts as 0. The first octet of a bit string value is the number of unused bits: 03ff
    // clears the low three and leaves f8. 08 is above the limit of 7, and 01 claims an unused bit
    // where there is no octet to hold it.
    const Case cases[] = {
        {uintEntry, "000080", 0, "02020080"},
        {uintEntry, "", 0, "020100"},
        {uintEntry, "7f", 0, "02017f"},
        {int16Entry, "0000", 0, "020100"},
        {int16Entry, "00ff", 0, "020200ff"},
        {int16Entry, "0101", 0, "02020101"},
        {bitsEntry, "03ff", 0, "030203f8"},   // the unused bits are cleared
        {bitsEntry, "00", 0, "030100"},
        {bitsEntry, "08ff", ZI_EC_REASON_ARGUMENT, ""},
        {bitsEntry, "01", ZI_EC_REASON_ARGUMENT, ""},
    };
    for (const Case& c : cases) {
        const Bytes value = fromHex(c.value);
        const ZI_DER_VALUE v = valueOf(value);
        Bytes out;
        EXPECT_EQ(encode(mem, c.entry, {&v}, &out), c.rc) << c.value;
        EXPECT_EQ(toHex(out), c.der) << c.value;
    }
    // A missing mandatory primitive, and an optional one.
    const ZI_DER_ENTRY seq[] = {{0x30, nullptr, nullptr, -1, "outer"}, {0x04, nullptr, nullptr, 0, "inner"}, kEnd};
    Bytes out;
    EXPECT_EQ(encode(mem, seq, {nullptr}, &out), ZI_EC_REASON_ARGUMENT);
    const ZI_DER_ENTRY optional[] = {{0x30, nullptr, nullptr, -1, "outer"},
                                     {0x04 | ZI_DER_OPTIONAL, nullptr, nullptr, 0, "inner"}, kEnd};
    // With the optional flag set in the entry, the same null value drops the element and leaves an
    // empty SEQUENCE.
    EXPECT_EQ(encode(mem, optional, {nullptr}, &out), 0);
    EXPECT_EQ(toHex(out), "3000");

    struct Header {
        std::uint32_t length;
        const char* header;
    };
    // The lengths lie where the form changes: 127 is the last short one, and 70000 is 0x011170, so
    // three octets follow 83.
    for (const Header& h : {Header{5, "0405"}, Header{127, "047f"}, Header{128, "048180"}, Header{200, "0481c8"},
                            Header{256, "04820100"}, Header{70000, "0483011170"}, Header{0x1000000, "048401000000"}}) {
        std::uint8_t buffer[8];
        std::uint32_t size = 0;
        // A null buffer asks for the size alone. The next call writes the header and the one after
        // it offers one octet too few; size - 1 is worked out before that call starts, so it does
        // not matter that size is passed for output as well.
        ASSERT_EQ(zi_der_write_header(nullptr, &size, 0, 0x04, nullptr, nullptr, h.length), 0);
        ASSERT_EQ(zi_der_write_header(buffer, &size, sizeof buffer, 0x04, nullptr, nullptr, h.length), 0);
        EXPECT_EQ(toHex(buffer, size), h.header);
        EXPECT_EQ(zi_der_write_header(buffer, &size, size - 1, 0x04, nullptr, nullptr, h.length), ZI_DER_OVERFLOW);
    }
    const std::uint8_t extra[] = {0x81, 0x00};
    std::uint8_t buffer[8];
    std::uint32_t size = 0;
    // The extra octets go between identifier and length: 9f, then 81 00 for tag number 128, then
    // the length 00.
    ASSERT_EQ(zi_der_write_header(buffer, &size, sizeof buffer, 0x9F, extra, nullptr, 0), 0);
    EXPECT_EQ(toHex(buffer, size), "9f810000");
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

TEST(DerTable, SetsAreWrittenInDerOrderAsPyasn1Does) {
    TestMem mem;
    // A SET whose members encode as 31 .. 05 and 30 .. 02: the 30 member comes first.
    const Bytes a = fromHex("3103020105");
    const Bytes b = fromHex("30030201020000");
    const ZI_DER_VALUE va = valueOf(a);
    // Takes five of the seven octets of b, so the two zeros at its end are not part of the member.
    const ZI_DER_VALUE vb{b.data(), 5};
    const ZI_DER_ENTRY set[] = {{0x31, nullptr, nullptr, -1, "set"},
                                {ZI_DER_RAW, nullptr, nullptr, 0, "a"},
                                {ZI_DER_RAW, nullptr, nullptr, 1, "b"},
                                kEnd};
    Bytes out;
    ASSERT_EQ(encode(mem, set, {&va, &vb}, &out), 0);
    EXPECT_EQ(toHex(out), "310a" "3003020102" "3103020105");

    // SET OF OCTET STRING from a callback, against pyasn1.
    struct Members {
        std::vector<Bytes> values;
    };
    // Static, because the lambda below must do without captures to convert to a plain function
    // pointer.
    static Members members;
    auto member = [](ZI_DER_ENCODER* state, std::uint32_t, std::int32_t index, const ZI_DER_VALUE*) -> int {
        // The index counts the members already written; once it reaches the size of the list, this
        // status ends the set.
        if (index >= static_cast<std::int32_t>(members.values.size())) return ZI_DER_MEMBERS_DONE;
        const Bytes& m = members.values[static_cast<std::size_t>(index)];
        return zi_tmpl_push(state, 0x04, nullptr, m.data(), static_cast<std::uint32_t>(m.size()));
    };
    const ZI_DER_ENTRY setOf[] = {{0x31 | ZI_DER_REPEATED, nullptr, member, -1, "values"}};
    // A fixed seed, and the C++ standard fixes the sequence of mt19937, so a failing round comes
    // back on the next run.
    std::mt19937 rng(5);
    std::string lines;
    std::vector<Bytes> ours;
    for (int round = 0; round < 40; ++round) {
        members.values.clear();
        // At least one member, because the script splits its input at blanks. An empty line would
        // vanish there and shift the later answers.
        const int count = 1 + static_cast<int>(rng() % 8);
        std::string line;
        for (int k = 0; k < count; ++k) {
            // Up to three octets with values from 0 to 2 make equal members likely, and a SET OF
            // has to keep both of them.
            Bytes v(rng() % 4);
            for (auto& x : v) x = static_cast<std::uint8_t>(rng() % 3);  // many shared prefixes
            line += (k ? "," : "") + (v.empty() ? std::string("-") : toHex(v));
            members.values.push_back(v);
        }
        lines += line + "\n";
        Bytes encoded;
        // The members are sorted as whole encodings, so a shorter one goes first by its length
        // octet: 040102 comes before 04020000.
        ASSERT_EQ(encode(mem, setOf, {nullptr}, &encoded), 0);
        ours.push_back(encoded);
    }
    const std::string expected = runPython(R"(
import sys
from pyasn1.type import univ
from pyasn1.codec.der import encoder
for line in sys.stdin.read().split():
    s = univ.SetOf(componentType=univ.OctetString())
    for i, v in enumerate(line.split(',')):
        s.setComponentByPosition(i, univ.OctetString(b'' if v == '-' else bytes.fromhex(v)))
    print(encoder.encode(s).hex())
)", lines);
    std::istringstream in(expected);
    for (const Bytes& encoded : ours) {
        std::string der;
        ASSERT_TRUE(in >> der);
        EXPECT_EQ(toHex(encoded), der);
    }
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

TEST(DerTable, NamedCurvesAndPublicKeysEqualOpenssl) {
    TestMem mem;
    ZI_DER_VALUE oid{nullptr, 0};
    ASSERT_EQ(zi_ec_curve_oid_from_id(mem.get(), &oid, ZI_EC_CURVE_P256), 0);
    const Bytes p256 = take(mem, oid);
    // For a named curve this output is the OID element alone, so it can be compared directly.
    const std::string named = runOpenssl({"ecparam", "-name", "prime256v1", "-outform", "DER"});
    EXPECT_EQ(toHex(p256), toHex(Bytes(named.begin(), named.end())));

    TempDir dir;
    // The key is new on each run, so the expected octets below are taken from openssl's own files
    // instead of constants.
    runOpenssl({"ecparam", "-name", "prime256v1", "-genkey", "-noout", "-out", (dir / "ec.pem").string()});
    const std::string spki = runOpenssl({"ec", "-in", (dir / "ec.pem").string(), "-pubout", "-outform", "DER"});
    const std::string pkcs8 = runOpenssl({"pkcs8", "-topk8", "-nocrypt", "-in", (dir / "ec.pem").string(), "-outform", "DER"});
    // The point and private key come out of OpenSSL's structures through the template programs.
    NodeTree pub(mem);
    const Bytes spkiBytes(spki.begin(), spki.end());
    ASSERT_EQ(zi_asn1_decode_cert_spki(pub.get(), spkiBytes.data(), static_cast<std::int32_t>(spkiBytes.size()), nullptr), 0);
    const Bytes point = pub.bytes(ZI_NODES_CERT_SPKI, ZI_CERT_SPKI_KEY);
    const Bytes ecPublicKey = fromHex("06072a8648ce3d0201");
    const ZI_DER_VALUE algorithm = valueOf(ecPublicKey);
    const ZI_DER_VALUE params = valueOf(p256);
    const ZI_DER_VALUE key = valueOf(point);
    ZI_DER_VALUE encoded{nullptr, 0};
    // Puts the public key structure together again from the parts just read. The result must match
    // openssl's octet for octet, so the nesting and the lengths are checked as well.
    ASSERT_EQ(zi_ec_pubkey_encode(mem.get(), &algorithm, &params, &key, &encoded), 0);
    EXPECT_EQ(toHex(take(mem, encoded)), toHex(spkiBytes));

    NodeTree priv(mem);
    const Bytes pkcs8Bytes(pkcs8.begin(), pkcs8.end());
    ASSERT_EQ(zi_tmpl_decode_pkcs8(priv.get(), pkcs8Bytes.data(), static_cast<std::int32_t>(pkcs8Bytes.size()), nullptr), 0);
    const Bytes privateKey = priv.bytes(ZI_NODES_PKCS8, ZI_PKCS8_KEY);
    // Two zero octets, which have to come out as INTEGER 0, the version openssl writes.
    const Bytes version = fromHex("0000");
    const ZI_DER_VALUE v = valueOf(version);
    const ZI_DER_VALUE k = valueOf(privateKey);
    ASSERT_EQ(zi_ec_privkey_encode(mem.get(), &v, &algorithm, &params, &k, nullptr, &encoded), 0);
    EXPECT_EQ(toHex(take(mem, encoded)), toHex(pkcs8Bytes));
    // With the explicit [0] part.
    const Bytes attributes = fromHex("3000");
    const ZI_DER_VALUE extra = valueOf(attributes);
    ASSERT_EQ(zi_ec_privkey_encode(mem.get(), &v, &algorithm, &params, &k, &extra, &encoded), 0);
    const Bytes withExtra = take(mem, encoded);
    // a002 wraps the two octets 3000, and the part stands at the very end.
    EXPECT_EQ(toHex(Bytes(withExtra.end() - 4, withExtra.end())), "a0023000");

    // Coordinates of the point.
    const ZI_EC_POINT ecPoint{point.data(), static_cast<std::uint32_t>(point.size()), 32};
    std::uint8_t x[32], y[32];
    std::uint32_t length = 0;
    // Without an output buffer the call reports just the length of the coordinate.
    ASSERT_EQ(zi_ec_point_x(&ecPoint, nullptr, 0, &length), 0);
    EXPECT_EQ(length, 32u);
    ASSERT_EQ(zi_ec_point_x(&ecPoint, x, 32, &length), 0);
    ASSERT_EQ(zi_ec_point_y(&ecPoint, y, 32, &length), 0);
    // An uncompressed point is 04 followed by x in octets 1 to 32 and y in octets 33 to 64.
    EXPECT_EQ(toHex(Bytes(point.begin() + 1, point.begin() + 33)), toHex(x, 32));
    EXPECT_EQ(toHex(Bytes(point.begin() + 33, point.end())), toHex(y, 32));
    // One octet too few for the coordinate gives code 6.
    EXPECT_EQ(zi_ec_point_x(&ecPoint, x, 31, &length), 6);
    const ZI_EC_POINT shortPoint{point.data(), 64, 32};
    // The marker octet and two coordinates need 65 octets; 64 give code 2.
    EXPECT_EQ(zi_ec_point_y(&shortPoint, y, 32, &length), 2);
    Bytes compressed = point;
    // 02 marks a compressed point. The length stays 65, so code 9 comes from the marker and not
    // from the size.
    compressed[0] = 0x02;
    const ZI_EC_POINT other{compressed.data(), static_cast<std::uint32_t>(compressed.size()), 32};
    EXPECT_EQ(zi_ec_point_x(&other, x, 32, &length), 9);
}

TEST(DerTable, CurveIdentifiersMapToTheirOids) {
    TestMem mem;
    struct Case {
        std::int32_t id;
        const char* dotted;  // empty: no OID
    };
    // 4095 lies just below the first id with an OID and 4157 just above the last. 4127 lies
    // between ids that have one and still has none.
    const Case cases[] = {
        {4096, "1.2.840.10045.3.0.1"}, {4115, "1.2.840.10045.3.0.20"}, {4116, "1.2.840.10045.3.1.1"},
        {4122, "1.2.840.10045.3.1.7"}, {4125, "1.3.132.0.35"},        {4126, "1.3.132.0.1"},
        {4155, "1.3.132.0.10"},        {4156, "1.3.132.0.36"},        {4127, ""},
        {4157, ""},                    {4095, ""},                    {4158, ""},
        {ZI_EC_CURVE_UNKNOWN, ""},
    };
    std::string lines;
    for (const Case& c : cases) {
        // The loop below must pass over the same ids, or it would read the answer meant for
        // another curve.
        if (c.dotted[0] != 0) lines += std::string(c.dotted) + "\n";
    }
    const std::string expected = runPython(R"(
import sys
from pyasn1.type import univ
from pyasn1.codec.der import encoder
for line in sys.stdin.read().split():
    print(encoder.encode(univ.ObjectIdentifier(line)).hex())
)", lines);
    std::istringstream in(expected);
    for (const Case& c : cases) {
        ZI_DER_VALUE oid{nullptr, 0};
        const std::size_t before = mem.liveBlocks();
        const int rc = zi_ec_curve_oid_from_id(mem.get(), &oid, c.id);
        if (c.dotted[0] == 0) {
            EXPECT_EQ(rc, 1) << c.id;
            // take is not called for a refused id, so anything allocated on that path would show
            // up here.
            EXPECT_EQ(mem.liveBlocks(), before) << c.id;
            continue;
        }
        std::string der;
        ASSERT_TRUE(in >> der);
        ASSERT_EQ(rc, 0) << c.id;
        EXPECT_EQ(toHex(take(mem, oid)), der) << c.id;
    }
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

TEST(DerTable, StatusMapsSpansAndErrorPaths) {
    struct Map {
        std::int32_t status;
        std::int32_t ec;
        std::int32_t keyType;
    };
    // Each status goes through two separate maps: 2053 becomes 524 in the first and stays as it is
    // in the second. 0 and 7 come out of both unchanged.
    const Map maps[] = {{600, 518, 600},  {2051, 518, 16}, {2048, 525, 6},   {2049, 524, 5},   {2053, 524, 2053},
                        {2056, 524, 2056}, {2050, 536, 10}, {2052, 520, 2},   {2057, 520, 2057}, {0, 0, 0},
                        {7, 7, 7}};
    for (const Map& m : maps) {
        EXPECT_EQ(zi_asn1_map_status(m.status), m.ec) << m.status;
        EXPECT_EQ(zi_tmpl_status_to_code(m.status), m.keyType) << m.status;
    }
    struct Span {
        const char* der;
        std::uint32_t span;
    };
    // The span covers the first element with its header and end markers, and is 0 if the element
    // is not whole. In 3080308000000000ff the inner and outer markers bring it to 8, without the
    // ff; 0405aa claims five octets and has one.
    for (const Span& s : {Span{"30800201050000", 7}, Span{"3080308000000000ff", 8}, Span{"0403aabbcc05", 5},
                          Span{"30800201", 0}, Span{"0405aa", 0}, Span{"", 0}}) {
        const Bytes der = fromHex(s.der);
        EXPECT_EQ(zi_ber_element_span(der.data(), static_cast<std::uint32_t>(der.size())), s.span) << s.der;
    }
    char path[64];
    // An index of 0 or more would go in brackets, as 3 does here, while -1 in the next call adds
    // none. The inner path follows after a dot.
    zi_tmpl_error_path(path, sizeof path, "member", 3, "");
    EXPECT_STREQ(path, "member[3]");
    zi_tmpl_error_path(path, sizeof path, "outer", -1, "member[3]");
    EXPECT_STREQ(path, "outer.member[3]");
    // Removes the outermost name in place. With a single name left, the path becomes empty.
    zi_tmpl_path_pop(path);
    EXPECT_STREQ(path, "member[3]");
    zi_tmpl_path_pop(path);
    EXPECT_STREQ(path, "");
    // b is closed by the first end marker, so skipping it passes 3 entries. d wraps just the entry
    // after it and has no end marker, which makes 2. The second marker therefore closes a, whose 7
    // entries lead to "after".
    const ZI_DER_ENTRY nested[] = {{0x30, nullptr, nullptr, -1, "a"}, {0x30, nullptr, nullptr, -1, "b"},
                                   {0x02, nullptr, nullptr, 0, "c"},  kEnd,
                                   {0xA0, nullptr, nullptr, -1, "d"}, {0x04, nullptr, nullptr, 1, "e"},
                                   kEnd,                              {0x05, nullptr, nullptr, -1, "after"}};
    EXPECT_EQ(zi_tmpl_skip_entry(nested), 7);
    EXPECT_EQ(zi_tmpl_skip_entry(nested + 1), 3);
    EXPECT_EQ(zi_tmpl_skip_entry(nested + 4), 2);
    // The error path of a failing element names the way to it.
    TestMem mem;
    ZI_DER_ENCODER state;
    ASSERT_EQ(zi_tmpl_encoder_init(mem.get(), &state, nullptr, nullptr), 0);
    // c is mandatory and finds no value in slot 0, so the walk stops there, two levels below a.
    const ZI_DER_VALUE* none[] = {nullptr, nullptr};
    const char* errorPath = nullptr;
    EXPECT_EQ(zi_tmpl_walk(&state, nested, none, &errorPath), ZI_DER_MISSING_VALUE);
    EXPECT_STREQ(errorPath, "a.b.c");
    // Needed after a failed walk too; the block count below is taken once the state has been
    // released.
    zi_tmpl_encoder_cleanup(&state);
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

}  // namespace
