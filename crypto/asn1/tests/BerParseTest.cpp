/*
 * Checks the BER parser and tree encoder against fixed inputs, and the node list under them
 * against growth, full arrays and failed allocation. The table cases go through berToDer, which
 * parses, converts and frees in one call, while the NodeList tests drive the list functions
 * directly. Entries link to one another by pointers into a single array, so several tests look at
 * what happens to those links when the array moves. The last test links a tree by hand, computes
 * its lengths, encodes it and compares the bytes with pyasn1. TestMem counts live blocks, which
 * shows whether a list gave back its memory.
 */
#include "asn1/ber.h"

#include "BerSamples.h"
#include "TestMem.h"
#include "harness/Bytes.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using zel::test::berToDer;
using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::TestMem;
using zel::test::toHex;

// One row of the table. Hex strings may contain spaces to set elements apart. Rows that expect an
// error leave der and consumed at their defaults, because the test reads them only after a
// successful parse.
struct ParseCase {
    const char* name;
    const char* ber;
    ZiBerStatus code;
    const char* der = "";  // expected DER when parsing succeeds
    // Counts input bytes, not DER bytes: SegmentedOctetString takes 2 + 4 + 3 + 2 = 11 bytes of
    // BER and yields 5 of DER.
    int consumed = 0;
};

// GoogleTest finds this overload by argument lookup and prints the case name in failure messages
// instead of the raw bytes of the struct.
void PrintTo(const ParseCase& c, std::ostream* os) { *os << c.name; }

class ParseAndConvert : public ::testing::TestWithParam<ParseCase> {
protected:
    // GoogleTest builds a new fixture for each row, so the live block count below belongs to that
    // row alone.
    TestMem mem;
};

TEST_P(ParseAndConvert, GivesTheExpectedResult) {
    const ParseCase& c = GetParam();
    auto result = berToDer(fromHex(c.ber), mem.get());
    ASSERT_EQ(result.parse, c.code);
    if (c.code == ZI_BER_OK) {
        // The expected text goes through fromHex and back to lose its spaces, so that both sides
        // have the same form.
        EXPECT_EQ(toHex(result.der), toHex(fromHex(c.der)));
        EXPECT_EQ(result.consumed, c.consumed);
    }
    // This also runs for rows that expect an error: a parse that stops halfway must not leave
    // blocks behind.
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

// Expected DER written out by hand from X.690.
INSTANTIATE_TEST_SUITE_P(
    Inputs, ParseAndConvert,
    ::testing::Values(
        ParseCase{"SegmentedOctetString", "2480 0402aabb 0401cc 0000", ZI_BER_OK, "0403aabbcc", 11},
        ParseCase{"LongFormLengthInside", "3008 048105 0102030405", ZI_BER_OK, "3007 0405 0102030405", 10},
        ParseCase{"IndefiniteSequence", "3080 020105 0000", ZI_BER_OK, "3003020105", 7},
        ParseCase{"EmptyIndefiniteSequence", "3080 0000", ZI_BER_OK, "3000", 4},
        ParseCase{"NestedEmptyIndefinite", "3080 3080 0000 0000", ZI_BER_OK, "3002 3000", 8},
        ParseCase{"HighTagNumber", "3f810080 1f810000 0000", ZI_BER_OK, "3f8100 04 1f8100 00", 10},
        ParseCase{"SegmentsOfSegments", "2480 2480 0401aa 0000 2403 0401bb 0000", ZI_BER_OK, "0402aabb", 16},
        ParseCase{"EmptySegments", "2480 0400 0000", ZI_BER_OK, "0400", 6},
        ParseCase{"TrailingBytesNotConsumed", "3003020105 ffff", ZI_BER_OK, "3003020105", 5},
        ParseCase{"OnlyTheFirstPrimitiveElement", "0500 020107", ZI_BER_OK, "0500", 2},
        ParseCase{"OnlyTheFirstEmptyElement", "3000 4a8a", ZI_BER_OK, "3000", 2},
        ParseCase{"UnterminatedIndefiniteAtEnd", "3080 020105", ZI_BER_OK, "3003020105", 5},
        ParseCase{"UnterminatedInsideDefinite", "3005 3080 020105", ZI_BER_OK, "3005 3003 020105", 7},
        ParseCase{"ZeroTagWithContentIsData", "3080 0001aa 0000", ZI_BER_OK, "3003 0001aa", 7},
        ParseCase{"TruncatedChild", "3003 0201", ZI_BER_TOO_SHORT},
        ParseCase{"TruncatedContent", "0405 0102", ZI_BER_TOO_SHORT},
        ParseCase{"TruncatedHeader", "3080 02", ZI_BER_TOO_SHORT},
        ParseCase{"LongFormAtTheVeryEnd", "048100", ZI_BER_TOO_SHORT},
        ParseCase{"ChildRunsPastParent", "3003 020205 06", ZI_BER_TOO_SHORT},
        ParseCase{"ChildHeaderEndsParent", "3002 3005 0203040506 07", ZI_BER_TOO_SHORT},
        ParseCase{"EmptyInput", "", ZI_BER_TOO_SHORT},
        ParseCase{"OversizedLength", "3085 0000000003 020105", ZI_BER_BAD_LENGTH},
        ParseCase{"OversizedInnerLength", "3080 0485 0000000001 ff 0000", ZI_BER_BAD_LENGTH},
        ParseCase{"StrayEndOfContentsAtTop", "0000", ZI_BER_STRAY_EOC},
        ParseCase{"EndOfContentsInDefinite", "3004 020105 0000", ZI_BER_STRAY_EOC},
        ParseCase{"IndefinitePrimitive", "0480 0401aa 0000", ZI_BER_NOT_WRITABLE},
        ParseCase{"IndefinitePrimitiveInside", "3080 0280 0000 0000", ZI_BER_NOT_WRITABLE},
        ParseCase{"OversizedTag", "3080 1f81818181810000 0000", ZI_BER_TAG_TOO_LARGE},
        ParseCase{"TagBeyond32Bits", "5f90808080000100", ZI_BER_TAG_TOO_LARGE}),
    [](const auto& info) { return std::string(info.param.name); });

// Every element of a list, checked against the links the parser made.
void expectTree(const Z_BER_NODES& list, const std::vector<int>& parents) {
    // parents[i] is the index of element i's parent, or -1 for none. A wrong count returns from
    // this helper only, before the loop could index past the vector; the calling test goes on.
    ASSERT_EQ(list.count, static_cast<int>(parents.size()));
    for (int i = 0; i < list.count; ++i) {
        const Z_BER_ENTRY& e = list.items[i];
        // Subtracting the start of the array turns the link into an index, so the expectation does
        // not depend on where the array lies.
        int parent = e.parent == nullptr ? -1 : static_cast<int>(e.parent - list.items);
        EXPECT_EQ(parent, parents[static_cast<std::size_t>(i)]) << "element " << i;
        // Links are checked in both directions: a first child must point back to this element, and
        // a next sibling must have the same parent.
        if (e.child != nullptr) {
            EXPECT_EQ(e.child->parent, &e);
        }
        if (e.next != nullptr) {
            EXPECT_EQ(e.next->parent, e.parent);
        }
    }
}

TEST(NodeList, GrowsByHalfPlusTwentyAndRelocatesLinks) {
    TestMem mem;
    // SEQUENCE of 120 NULLs inside an indefinite SEQUENCE: 122 elements plus a terminator.
    Bytes ber = fromHex("3080 3082 00f0");
    // 120 NULLs of two bytes make 240 bytes, the 00f0 in the inner SEQUENCE's length.
    for (int i = 0; i < 120; ++i) ber.push_back(0x05), ber.push_back(0x00);
    ber.push_back(0), ber.push_back(0);
    Z_BER_NODES list;
    // Without an array and with capacity 0, the list starts empty and takes its storage from mem
    // as elements arrive.
    zi_ber_nodes_init(mem.get(), &list, nullptr, 0, 0);
    EXPECT_EQ(list.flags, ZI_BER_LIST_GROWS);
    EXPECT_EQ(list.currentIndex, -1);
    std::int32_t consumed = 0;
    ASSERT_EQ(zi_ber_parse(&list, ber.data(), static_cast<std::int32_t>(ber.size()), &consumed), ZI_BER_OK);
    EXPECT_EQ(consumed, static_cast<std::int32_t>(ber.size()));
    // Each step adds half the capacity, rounded down, plus 20: 50 + 25 + 20 = 95, then 95 + 47 +
    // 20 = 162. The 123 entries do not fit in 95, so the array has moved several times by now.
    EXPECT_EQ(list.capacity, 162);  // 0 -> 20 -> 50 -> 95 -> 162
    // Entry 0 is the outer SEQUENCE and entry 1 the inner one, which is the parent of entries 2 to
    // 121.
    std::vector<int> parents{-1, 0};
    for (int i = 0; i < 120; ++i) parents.push_back(1);
    // The end-of-contents marker takes an entry of its own, number 122, as a child of the outer
    // SEQUENCE.
    parents.push_back(0);
    expectTree(list, parents);
    zi_ber_nodes_free(&list);
    EXPECT_EQ(list.items, nullptr);
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

TEST(NodeList, CurrentElementFollowsTheArray) {
    TestMem mem;
    Z_BER_NODES list;
    zi_ber_nodes_init(mem.get(), &list, nullptr, 0, 0);
    std::int32_t index = -1;
    // Twenty entries fill the first allocation exactly, so the next call has to grow the array.
    for (int i = 0; i < 20; ++i) ASSERT_EQ(zi_ber_nodes_next(&list, &index), ZI_BER_OK);
    EXPECT_EQ(index, 19);
    // One link inside an entry and one in the list itself are set by hand, as growth must move
    // both kinds.
    list.items[3].parent = &list.items[1];
    list.current = &list.items[7];
    Z_BER_ENTRY* before = list.items;
    ASSERT_EQ(zi_ber_nodes_next(&list, &index), ZI_BER_OK);
    // If the array had stayed in place, the two checks below would pass without proving anything.
    // The old address is only compared, never read through.
    ASSERT_NE(list.items, before);
    EXPECT_EQ(list.current, &list.items[7]);
    EXPECT_EQ(list.items[3].parent, &list.items[1]);
    zi_ber_nodes_free(&list);
}

TEST(NodeList, FixedArrayFillsUpAndMemoryRunsOut) {
    // A SEQUENCE with two INTEGERs needs three entries: an array of two is one short, and an array
    // of three fits exactly.
    Bytes ber = fromHex("3006 020101 020102");
    Z_BER_ENTRY fixed[2];
    Z_BER_NODES list;
    // No allocator is needed when the caller supplies the array. Such a list cannot grow, so
    // running out of entries is an error of its own, distinct from lack of memory.
    zi_ber_nodes_init(nullptr, &list, fixed, 0, 2);
    EXPECT_EQ(zi_ber_parse(&list, ber.data(), static_cast<std::int32_t>(ber.size()), nullptr), ZI_BER_LIST_FULL);
    zi_ber_nodes_free(&list);

    Z_BER_ENTRY roomy[3];
    zi_ber_nodes_init(nullptr, &list, roomy, 0, 3);
    EXPECT_EQ(zi_ber_parse(&list, ber.data(), static_cast<std::int32_t>(ber.size()), nullptr), ZI_BER_OK);
    EXPECT_EQ(list.flags, 0);
    zi_ber_nodes_free(&list);

    TestMem mem;
    // A growing list has no storage at first, so the parse fails on its very first element.
    mem.failFrom(0);
    zi_ber_nodes_init(mem.get(), &list, nullptr, 0, 0);
    EXPECT_EQ(zi_ber_parse(&list, ber.data(), static_cast<std::int32_t>(ber.size()), nullptr), ZI_BER_NO_MEMORY);
    zi_ber_nodes_free(&list);
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

TEST(NodeList, FreeReleasesOwnedContent) {
    TestMem mem;
    Z_BER_NODES list;
    zi_ber_nodes_init(mem.get(), &list, nullptr, 0, 0);
    std::int32_t index = 0;
    ASSERT_EQ(zi_ber_nodes_next(&list, &index), ZI_BER_OK);
    auto* block = static_cast<std::uint8_t*>(zi_mem_alloc_ptr(mem.get(), 8));
    // Two entries point to the same block but only this one is marked as owner. Freeing the list
    // must release the block once: twice would be a double free, and not at all would show in the
    // live count.
    zi_ber_item_set(&list.items[index].node, 0, 4, block, 8, 0, ZI_BER_OWNED, mem.get());
    ASSERT_EQ(zi_ber_nodes_next(&list, &index), ZI_BER_OK);
    zi_ber_item_set(&list.items[index].node, 0, 4, block, 8, 0, 0, mem.get());  // borrowed
    zi_ber_nodes_free(&list);
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

// A tree built element by element: SubjectPublicKeyInfo-like, with the key as a BIT STRING
// whose content comes from its children behind an unused-bits byte.
TEST(EncodeTree, BuiltTreeMatchesPyasn1) {
    TestMem mem;
    Z_BER_NODES list;
    zi_ber_nodes_init(mem.get(), &list, nullptr, 0, 0);
    // Appends an entry and links it: after previous when there is one, otherwise as the first
    // child of parent. With both null it becomes the root. Returning an index lets callers address
    // the entry through items.
    auto add = [&](Z_BER_ENTRY* parent, Z_BER_ENTRY* previous) {
        std::int32_t index = 0;
        EXPECT_EQ(zi_ber_nodes_next(&list, &index), ZI_BER_OK);
        Z_BER_ENTRY* e = &list.items[index];
        e->parent = parent;
        if (previous != nullptr) previous->next = e;
        else if (parent != nullptr) parent->child = e;
        return index;
    };
    // Enough room up front, so that the pointers below stay valid.
    Z_BER_ENTRY* items = nullptr;
    std::int32_t dummy = 0;
    for (int i = 0; i < 8; ++i) static_cast<void>(zi_ber_nodes_next(&list, &dummy));
    // Resetting the count keeps the storage, so the eight add calls below reuse the eight entries
    // just taken and cannot trigger growth.
    list.count = 0;
    items = list.items;
    const Bytes oid = fromHex("2a864886f70d010101");
    // The leading 00 keeps the INTEGER positive, since c3 has its top bit set. Python's int drops
    // it and the DER encoder puts it back.
    const Bytes modulus = fromHex("00c3a1f00dfeedfacecafebeef0123456789abcdef");
    const Bytes exponent = fromHex("010001");
    const Bytes whole = fromHex("020105");  // a complete encoding written as it is

    // The shape is a SEQUENCE holding a SEQUENCE of OID and NULL, then a BIT STRING around a
    // SEQUENCE of two INTEGERs. Parents must be added before their children, and siblings from
    // left to right.
    int root = add(nullptr, nullptr);
    int algorithm = add(&items[root], nullptr);
    int oidIndex = add(&items[algorithm], nullptr);
    int null = add(&items[algorithm], &items[oidIndex]);
    int key = add(&items[root], &items[algorithm]);
    int rsa = add(&items[key], nullptr);
    int n = add(&items[rsa], nullptr);
    int e = add(&items[rsa], &items[n]);
    // Had the array moved, items and the links made from it would point to freed memory.
    ASSERT_EQ(list.items, items);
    zi_ber_item_set(&items[root].node, 0, 16, nullptr, 0, 0, 0, nullptr);
    zi_ber_item_set(&items[algorithm].node, 0, 16, nullptr, 0, 0, 0, nullptr);
    zi_ber_item_set(&items[oidIndex].node, 0, 6, oid.data(), 9, 0, 0, nullptr);
    zi_ber_item_set(&items[null].node, 0, 5, nullptr, 0, 0, 0, nullptr);
    // A BIT STRING is primitive, so a flag has to say that its content comes from child elements.
    // The leading byte 0 means that no bits are unused.
    zi_ber_item_set(&items[key].node, 0, 3, nullptr, 0, ZI_BER_FROM_CHILDREN, ZI_BER_LEADING_BYTE, nullptr);
    items[key].node.leadingByte = 0;
    zi_ber_item_set(&items[rsa].node, 0, 16, nullptr, 0, 0, 0, nullptr);
    zi_ber_item_set(&items[n].node, 0, 2, modulus.data(), static_cast<std::int32_t>(modulus.size()), 0, 0, nullptr);
    // The three bytes already hold tag, length and content, so they are copied as they stand and
    // the tag arguments add nothing. They match univ.Integer(5) in the script.
    zi_ber_item_set(&items[e].node, 0, 0, whole.data(), 3, ZI_BER_CONTENT_ONLY, 0, nullptr);

    std::uint8_t out[128];
    std::int32_t written = 0;
    // Parents are written before their children, so their lengths must be known first. Encoding is
    // refused until zi_ber_compute_lengths has run over the tree.
    EXPECT_EQ(zi_ber_encode_tree(&items[root], out, &written, sizeof out), ZI_BER_NOT_WRITABLE);
    const std::uint32_t total = zi_ber_compute_lengths(&items[root]);
    ASSERT_EQ(zi_ber_encode_tree(&items[root], out, &written, sizeof out), ZI_BER_OK);
    ASSERT_EQ(static_cast<std::uint32_t>(written), total);
    // The text is taken now because the next call uses the same buffer again. The tree comes to 48
    // bytes: a 2-byte header, 15 for the algorithm and 31 for the BIT STRING.
    const std::string ours = toHex(out, static_cast<std::size_t>(written));
    // One byte less than the computed total must be reported, not overrun.
    EXPECT_EQ(zi_ber_encode_tree(&items[root], out, &written, static_cast<std::int32_t>(total) - 1), ZI_BER_TOO_SHORT);

    // The inner SEQUENCE is encoded first and becomes the BIT STRING's content; pyasn1 adds the
    // unused-bits byte itself.
    const std::string script = R"(
from pyasn1.type import univ
from pyasn1.codec.der import encoder
rsa = univ.Sequence()
rsa.setComponentByPosition(0, univ.Integer(int('00c3a1f00dfeedfacecafebeef0123456789abcdef', 16)))
rsa.setComponentByPosition(1, univ.Integer(5))
alg = univ.Sequence()
alg.setComponentByPosition(0, univ.ObjectIdentifier('1.2.840.113549.1.1.1'))
alg.setComponentByPosition(1, univ.Null(''))
spki = univ.Sequence()
spki.setComponentByPosition(0, alg)
spki.setComponentByPosition(1, univ.BitString.fromOctetString(encoder.encode(rsa)))
print(encoder.encode(spki).hex())
)";
    std::string expected = zel::test::runPython(script);
    while (!expected.empty() && expected.back() == '\n') expected.pop_back();
    EXPECT_EQ(ours, expected);
    zi_ber_nodes_free(&list);
}

}  // namespace
