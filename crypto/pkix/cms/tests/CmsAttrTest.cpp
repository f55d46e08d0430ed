// Attribute lists: the DER SET OF order against the signed attributes `openssl cms -sign`
// writes and against a Python encoder, and the list operations.

#include "CmsFixture.h"

#include "pkix/cms/cms_attr.h"
#include "z_err.h"

#include <algorithm>
#include <sstream>

namespace zel::test {
namespace {

// Checks attribute lists by comparing their encodings with those of independent encoders and by
// reading back what was decoded. A new empty list is made for each test, and the helpers encode a
// list to octets and wrap caller octets as an attribute. The first two tests take expected values
// from openssl and Python and run both ways, encoding and decoding. The last two work on fixed
// octets: the bare comparison function, then adding, replacing, sharing, finding, error codes and
// clearing.
class CmsAttrTest : public CmsTest {
protected:
    void SetUp() override {
        CmsTest::SetUp();
        ASSERT_EQ(zi_attr_list_new(ctx->mem, holder.out()), 0);
    }
    // The first call, without a buffer, only asks for the length; the second fills the buffer and
    // may lower the length, hence the final resize. EXPECT is used because ASSERT cannot return
    // from a function that yields a value. A tag of 0 gives the outer octet A0, a tag of 1 gives
    // A1.
    static Octets encode(Z_ATTR_LIST* list, bool sort, std::int32_t tag) {
        std::int32_t length = 0;
        EXPECT_EQ(zi_attr_list_encode(list, nullptr, nullptr, &length, sort, tag), 0);
        Octets out(static_cast<std::size_t>(length));
        EXPECT_EQ(zi_attr_list_encode(list, nullptr, out.data(), &length, sort, tag), 0);
        out.resize(static_cast<std::size_t>(length));
        return out;
    }
    // The attribute only points into the two arguments, so both must stay alive and unresized
    // while it is in use. They are taken by non-const reference because the fields need mutable
    // pointers. List, index and the remaining fields start at zero.
    static Z_ATTR record(Octets& type, Octets& value, std::int32_t tag) {
        Z_ATTR r{};
        r.type = type.data();
        r.typeLength = static_cast<std::int32_t>(type.size());
        r.value = value.data();
        r.valueLength = static_cast<std::int32_t>(value.size());
        r.valueTag = tag;
        return r;
    }
    ZEL::UniquePtr<Z_ATTR_LIST> holder;
};

TEST_F(CmsAttrTest, SignedAttributesOfOpensslDecodeAndEncodeBackInItsOrder) {
    const std::string input = file("in.bin", octetsOf("attribute order"));
    const std::string key = (dir / "k.pem").string();
    const std::string cert = (dir / "c.pem").string();
    static_cast<void>(runOpenssl({"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-subj",
                                  "/CN=attrs", "-days", "2"}));
    // With -binary openssl signs the input octets unchanged, so the messageDigest attribute can be
    // compared with a plain SHA-256 of the same text.
    const Octets message = opensslOut({"cms", "-sign", "-binary", "-in", input, "-signer", cert, "-inkey", key,
                                       "-outform", "DER"});
    const std::string messagePath = file("m.der", message);
    // The [0] IMPLICIT SET as openssl wrote it, and each attribute's type and value (asn1crypto).
    std::istringstream lines(runPython(
        "import sys, hashlib\nfrom asn1crypto import cms, core\n"
        "ci = cms.ContentInfo.load(open(sys.stdin.read().strip(), 'rb').read())\n"
        "attrs = ci['content']['signer_infos'][0]['signed_attrs']\n"
        "print(attrs.dump().hex())\n"
        "print(hashlib.sha256(b'attribute order').hexdigest())\n"
        "for a in attrs:\n"
        "    v = a['values'][0]\n"
        "    v = v.chosen if isinstance(v, core.Choice) else v\n"
        "    print(a['type'].dump()[2:].hex(), v.tag, v.contents.hex())\n",
        messagePath));
    std::string setHex, digestHex;
    // The script prints the whole set first, then the digest, then one line per attribute. In
    // those lines the [2:] cuts the tag and length octets off the type, since the list keeps only
    // the contents of the OID.
    lines >> setHex >> digestHex;
    struct Expected {
        std::string type;
        int tag;
        std::string value;
    };
    std::vector<Expected> expected;
    for (Expected e; lines >> e.type >> e.tag >> e.value;) expected.push_back(e);
    // This must stop the test on a mismatch: the loops below run over four entries and expected[3]
    // is read at the end.
    ASSERT_EQ(expected.size(), 4u);
    const Octets set = fromHex(setHex);

    ASSERT_EQ(zi_attr_list_decode(set.data(), static_cast<std::int32_t>(set.size()), nullptr, 0, holder.get()), 0);
    ASSERT_EQ(zi_attr_list_count(holder.get()), 4);
    for (std::int32_t i = 0; i < 4; ++i) {
        Z_ATTR* r = nullptr;
        ASSERT_EQ(zi_attr_list_get(holder.get(), i, &r), 0);
        const Expected& e = expected[static_cast<std::size_t>(i)];
        EXPECT_EQ(hexOf(Octets(r->type, r->type + r->typeLength)), e.type);
        EXPECT_EQ(r->valueTag, e.tag);
        EXPECT_EQ(hexOf(Octets(r->value, r->value + r->valueLength)), e.value);
        EXPECT_EQ(r->list, 0);
        EXPECT_EQ(r->index, i);
    }
    // The lookup takes the bare contents of the OID, nine octets without tag and length, in the
    // form the decoded type field has.
    Octets messageDigest = {0x2a, 0x86, 0x48, 0x86, 0xf7, 0x0d, 0x01, 0x09, 0x04};
    Z_ATTR* digest = nullptr;
    ASSERT_EQ(zi_attr_list_find_oid(holder.get(), 0, messageDigest.data(), 9, &digest), 0);
    EXPECT_EQ(hexOf(Octets(digest->value, digest->value + digest->valueLength)), digestHex);

    EXPECT_EQ(hexOf(encode(holder.get(), true, 0)), setHex);

    // The same attributes added in reverse order: sorting restores openssl's order, insertion
    // order without sorting is the reverse of it.
    ZEL::UniquePtr<Z_ATTR_LIST> reversed;
    ASSERT_EQ(zi_attr_list_new(ctx->mem, reversed.out()), 0);
    for (std::int32_t i = 3; i >= 0; --i) {
        Z_ATTR* r = nullptr;
        ASSERT_EQ(zi_attr_list_get(holder.get(), i, &r), 0);
        // Adding writes the assigned index into the attribute passed in, so a copy is handed over
        // to keep the entry in the first list as it was decoded.
        Z_ATTR copy = *r;
        ASSERT_EQ(zi_attr_list_add(reversed.get(), -1, 0, 0, &copy), 0);
    }
    EXPECT_EQ(hexOf(encode(reversed.get(), true, 0)), setHex);
    const Octets unsortedSet = encode(reversed.get(), false, 1);
    EXPECT_EQ(unsortedSet[0], 0xA1);
    // Four hex digits are the outer tag and the first length octet. The tags differ anyway, A0
    // against A1, so they are cut off; otherwise the strings would be unequal even if the order
    // were the same.
    EXPECT_NE(hexOf(unsortedSet).substr(4), setHex.substr(4));
    ZEL::UniquePtr<Z_ATTR_LIST> again;
    ASSERT_EQ(zi_attr_list_new(ctx->mem, again.out()), 0);
    // The flag puts the decoded entries in list 1, which the last check reads back. Decoding does
    // not sort, so the entry added last in openssl's order, expected[3], comes first.
    ASSERT_EQ(zi_attr_list_decode(unsortedSet.data(), static_cast<std::int32_t>(unsortedSet.size()), nullptr,
                                  ZI_ATTR_UNSIGNED, again.get()), 0);
    Z_ATTR* first = nullptr;
    ASSERT_EQ(zi_attr_list_get(again.get(), 0, &first), 0);
    EXPECT_EQ(hexOf(Octets(first->type, first->type + first->typeLength)), expected[3].type);
    EXPECT_EQ(first->list, 1);
}

TEST_F(CmsAttrTest, SetOfOrderMatchesAnIndependentEncoder) {
    // Attributes whose encodings differ early, late, only in length, and values of several
    // forms (one value of a tag, or several values kept as the SET's contents).
    struct Input {
        std::string typeHex;
        int tag;
        std::string valueHex;
    };
    // Whole encodings are compared, so the length octet counts before the type. Type 2a0302 with
    // value aa encodes as 30 0a ..., while 2a0301 with aaaa encodes as 30 0b ..., so the second
    // sorts later although its OID is smaller. Tag 0 marks a value that is already a run of
    // complete elements.
    const std::vector<Input> inputs = {
        {"2a0302", 4, "aa"},         {"2a0301", 4, "aa"},       {"2a0301", 4, "aaaa"},
        {"2a0301", 4, "ab"},         {"2a0301", 6, "2a03"},     {"2a030101", 23, "3939"},
        {"2a0301", 16, "020101"},    {"2a0301", 0, "0401aa0401bb"}, {"2a0301", 2, "00"},
    };
    // Python compares bytes as unsigned octets from the left, with a prefix first, which is the
    // order wanted here. Tags 16 and 17 get the constructed bit 0x20, so a SEQUENCE is written as
    // 30. The first line printed is sorted, the second keeps the input order.
    std::string script =
        "import sys\n"
        "def tlv(t, c):\n"
        "    n = len(c)\n"
        "    if n < 128: l = bytes([n])\n"
        "    else:\n"
        "        b = n.to_bytes((n.bit_length() + 7) // 8, 'big'); l = bytes([0x80 | len(b)]) + b\n"
        "    return bytes([t]) + l + c\n"
        "out = []\n"
        "for line in sys.stdin.read().split('\\n'):\n"
        "    if not line: continue\n"
        "    t, tag, v = line.split()\n"
        "    tag = int(tag); v = bytes.fromhex(v)\n"
        "    values = v if tag == 0 else tlv(tag | (0x20 if tag in (16, 17) else 0), v)\n"
        "    out.append(tlv(0x30, tlv(6, bytes.fromhex(t)) + tlv(0x31, values)))\n"
        "print(tlv(0xA0, b''.join(sorted(out))).hex())\n"
        "print(tlv(0xA1, b''.join(out)).hex())\n";
    std::string lines;
    std::vector<Octets> types, values;
    for (const Input& in : inputs) {
        lines += in.typeHex + " " + std::to_string(in.tag) + " " + in.valueHex + "\n";
        types.push_back(fromHex(in.typeHex));
        values.push_back(fromHex(in.valueHex));
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        Z_ATTR r = record(types[i], values[i], inputs[i].tag);
        ASSERT_EQ(zi_attr_list_add(holder.get(), -1, 0, 0, &r), 0);
        // An index argument of -1 lets the list number the entry, and the number is written back
        // to the caller's attribute: 0 for the first, 1 for the second and so on.
        EXPECT_EQ(r.index, static_cast<std::int32_t>(i));
    }
    std::istringstream answer(runPython(script, lines));
    std::string sortedHex, insertionHex;
    answer >> sortedHex >> insertionHex;
    EXPECT_EQ(hexOf(encode(holder.get(), true, 0)), sortedHex);
    EXPECT_EQ(hexOf(encode(holder.get(), false, 1)), insertionHex);
    // Decoding narrows each single value back to its tag; several values stay as the SET.
    const Octets set = fromHex(insertionHex);
    ZEL::UniquePtr<Z_ATTR_LIST> back;
    ASSERT_EQ(zi_attr_list_new(ctx->mem, back.out()), 0);
    // The unsorted form is decoded so that entry i can be checked against input i. Its outer octet
    // is A1 while the flags are 0, so this also expects decoding to accept that tag without the
    // unsigned flag.
    ASSERT_EQ(zi_attr_list_decode(set.data(), static_cast<std::int32_t>(set.size()), nullptr, 0, back.get()), 0);
    ASSERT_EQ(zi_attr_list_count(back.get()), static_cast<std::int32_t>(inputs.size()));
    for (std::int32_t i = 0; i < zi_attr_list_count(back.get()); ++i) {
        Z_ATTR* r = nullptr;
        ASSERT_EQ(zi_attr_list_get(back.get(), i, &r), 0);
        // A set holding 04 01 aa comes back as tag 4 with value aa. The one holding 04 01 aa 04 01
        // bb has two values, so it keeps tag 0 and both elements with their headers.
        EXPECT_EQ(r->valueTag, inputs[static_cast<std::size_t>(i)].tag) << i;
        EXPECT_EQ(hexOf(Octets(r->value, r->value + r->valueLength)), inputs[static_cast<std::size_t>(i)].valueHex) << i;
    }
}

TEST_F(CmsAttrTest, DerSetOrderTable) {
    struct Case {
        Octets a, b;
        int sign;
    };
    // The first differing octet decides: in the second case 02 against 01 gives 1, whatever the 00
    // and FF after them say. The prefix cases end in 00 to show that a missing octet does not
    // count as equal to zero.
    const Case cases[] = {
        {{0x31, 0x01}, {0x31, 0x02}, -1},
        {{0x31, 0x02, 0x00}, {0x31, 0x01, 0xFF}, 1},
        {{0x31, 0x01}, {0x31, 0x01, 0x00}, -1},  // a prefix sorts first
        {{0x31, 0x01, 0x00}, {0x31, 0x01}, 1},
        {{0x30, 0x05}, {0x30, 0x05}, 0},
        {{}, {0x00}, -1},
    };
    for (const Case& c : cases) {
        const int order = zi_der_set_order(c.a.data(), c.a.size(), c.b.data(), c.b.size());
        // Only the sign of the result is compared, so the function may return any magnitude, for
        // example -5 as well as -1.
        EXPECT_EQ((order > 0) - (order < 0), c.sign) << hexOf(c.a) << " " << hexOf(c.b);
    }
}

TEST_F(CmsAttrTest, ListOperations) {
    Octets type = {0x2a, 0x03, 0x04};
    Octets other = {0x2a, 0x03, 0x05};
    Octets one = {0x01};
    Octets two = {0x02};
    Z_ATTR first = record(type, one, 4);
    ASSERT_EQ(zi_attr_list_add(holder.get(), -1, 0, 0, &first), 0);
    Z_ATTR second = record(type, two, 4);
    // A second attribute of the same type is added beside the first, because without the replace
    // flag duplicates are kept.
    ASSERT_EQ(zi_attr_list_add(holder.get(), -1, 0, 0, &second), 0);
    EXPECT_EQ(zi_attr_list_count(holder.get()), 2);
    std::int32_t count = 0;
    ASSERT_EQ(zi_attr_list_count_oid(holder.get(), type.data(), 3, &count), 0);
    EXPECT_EQ(count, 2);

    // Replace: the first of that type takes the new value, the count stays.
    Octets three = {0x03};
    Z_ATTR replacing = record(type, three, 4);
    // When replacing, the index comes from the attribute itself although the index argument is -1.
    // The entry takes index 7 but keeps position 0, so index and position are separate things.
    replacing.index = 7;
    ASSERT_EQ(zi_attr_list_add(holder.get(), -1, 0, ZI_ATTR_REPLACE, &replacing), 0);
    EXPECT_EQ(zi_attr_list_count(holder.get()), 2);
    Z_ATTR* found = nullptr;
    ASSERT_EQ(zi_attr_list_find_oid(holder.get(), 0, type.data(), 3, &found), 0);
    EXPECT_EQ(found->value[0], 0x03);
    EXPECT_EQ(found->index, 7);
    EXPECT_EQ(found->position, 0);
    ASSERT_EQ(zi_attr_list_find_index(holder.get(), 7, &found), 0);
    EXPECT_EQ(zi_attr_list_find_index(holder.get(), 9, &found), Z_ERR_NOT_FOUND);

    // Shared bytes stay the caller's when the list goes.
    Octets shared = {0xAB, 0xCD};
    {
        // The inner scope destroys the borrowing list before the shared octets are compared, so a
        // list that wiped them on release would be noticed.
        ZEL::UniquePtr<Z_ATTR_LIST> borrowing;
        ASSERT_EQ(zi_attr_list_new(ctx->mem, borrowing.out()), 0);
        Z_ATTR r = record(other, shared, 4);
        ASSERT_EQ(zi_attr_list_add(borrowing.get(), 5, 0, ZI_ATTR_SHARE, &r), 0);
        EXPECT_EQ(r.index, 5);
        Z_ATTR* kept = nullptr;
        ASSERT_EQ(zi_attr_list_get(borrowing.get(), 0, &kept), 0);
        // Comparing the pointers, not the contents, proves that the list did not copy the value.
        EXPECT_EQ(kept->value, shared.data());
        EXPECT_EQ(kept->borrowed, 1);
    }
    EXPECT_EQ(shared, (Octets{0xAB, 0xCD}));

    Z_ATTR* at = nullptr;
    // The list holds two entries here, so 0 and 1 are the valid positions and 2 is the first one
    // past the end.
    EXPECT_EQ(zi_attr_list_get(holder.get(), 2, &at), Z_ERR_BAD_RANGE);
    EXPECT_EQ(zi_attr_list_get(holder.get(), -1, &at), Z_ERR_BAD_RANGE);
    EXPECT_EQ(zi_attr_list_find_oid(holder.get(), 0, other.data(), 3, &at), Z_ERR_NOT_FOUND);
    Z_ATTR lone = record(other, one, 4);
    ASSERT_EQ(zi_attr_list_add(holder.get(), -1, 0, 0, &lone), 0);
    // The type was just added, but to list 0; a search in list 1 must not see it.
    EXPECT_EQ(zi_attr_list_find_oid(holder.get(), 1, other.data(), 3, &at), Z_ERR_NOT_FOUND);
    Z_ATTR empty = record(other, one, 4);
    // The pointer still leads to a valid octet, so it is the zero length alone that gets the
    // attribute refused.
    empty.valueLength = 0;
    EXPECT_EQ(zi_attr_list_add(holder.get(), -1, 0, 0, &empty), Z_ERR_BAD_DATA);
    EXPECT_EQ(zi_attr_list_add(holder.get(), -1, 0, 0, nullptr), Z_ERR_NULL_ARG);
    std::int32_t length = 0;
    EXPECT_EQ(zi_attr_list_encode(nullptr, nullptr, nullptr, &length, true, 0), Z_ERR_NULL_ARG);
    Octets small(3);
    // The length is both input and output: going in, it states the room in the buffer. Three
    // octets cannot hold the three attributes now in the list.
    length = 3;
    EXPECT_EQ(zi_attr_list_encode(holder.get(), nullptr, small.data(), &length, true, 0), Z_ERR_BUFFER_TOO_SMALL);

    zi_attr_list_clear(holder.get());
    EXPECT_EQ(zi_attr_list_count(holder.get()), 0);
    // A cleared list stays usable and encodes as an empty set, the tag A0 followed by a length of
    // zero.
    EXPECT_EQ(hexOf(encode(holder.get(), true, 0)), "a000");
}

}  // namespace
}  // namespace zel::test
