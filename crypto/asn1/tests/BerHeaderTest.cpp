/*
 * Checks BER headers from both sides: octets are read into a node and compared field by field, and
 * nodes are filled by hand and written back to octets. Tables of hex input and expected status
 * drive most tests. The size function, writer and reader are also played against each other over
 * boundary values, and the writer against headers from a Python encoder. The remaining tests cover
 * what builds on a parsed header: tag checks, small integers, setting up nodes and measuring
 * indefinite elements.
 */
#include "asn1/ber.h"

#include "BerSamples.h"
#include "harness/Bytes.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

namespace {

using zel::test::Bytes;
using zel::test::fromHex;
using zel::test::toHex;

// The defaults let a refused input list only its name, octets and status; the other fields are not
// compared then.
struct HeaderCase {
    const char* name;
    const char* hex;
    ZiBerStatus code;
    std::uint32_t tag = 0;
    std::uint8_t identifier = 0;
    int headerLength = 0;
    std::uint32_t contentLength = 0;
    std::uint8_t state = 0;
};

// GoogleTest finds this by its name and signature and prints the case name instead of the raw
// bytes of the struct.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class ReadHeader : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ReadHeader, ParsesOrRefusesAsX690Says) {
    const HeaderCase& c = GetParam();
    Bytes data = fromHex(c.hex);
    Z_BER_NODE node;
    // The node is initialised before each read, so that fields the reader leaves alone have known
    // values.
    static_cast<void>(zi_ber_item_init(&node));
    ASSERT_EQ(zi_ber_read_header(&node, data.data(), static_cast<std::int32_t>(data.size())), c.code);
    // After a refusal the node's fields carry no promise, so nothing more is checked.
    if (c.code != ZI_BER_OK) return;
    EXPECT_EQ(node.tag, c.tag);
    EXPECT_EQ(node.identifier, c.identifier);
    EXPECT_EQ(node.headerLength, c.headerLength);
    EXPECT_EQ(node.contentLength, c.contentLength);
    EXPECT_EQ(node.state, c.state);
    // The content pointer points into the input rather than at a copy, so the input must outlive
    // the node. It is set even when the content itself is absent, as in the 7f1f03 case.
    EXPECT_EQ(node.content, data.data() + c.headerLength);
    EXPECT_EQ(toHex(node.header, node.headerLength), toHex(data.data(), static_cast<std::size_t>(c.headerLength)));
}

// The identifier leaves out the tag number: 30 80 gives 0x22, the constructed bit 0x20 plus the
// indefinite marker 0x02. In 1f810000 the tag octets 81 00 give 1 * 128 + 0 = 128, and the next 00
// is the length, so the header has 4 octets. In 1f908080800000 the five tag octets give 16 * 2^28
// = 2^32, one more than 32 bits can hold.
INSTANTIATE_TEST_SUITE_P(
    Headers, ReadHeader,
    ::testing::Values(
        HeaderCase{"IndefiniteSequence", "3080", ZI_BER_OK, 16, 0x22, 2, 0},
        HeaderCase{"IndefinitePrimitiveIsMarked", "0480", ZI_BER_OK, 4, 0x02, 2, 0, ZI_BER_RECOMPUTE},
        HeaderCase{"LongFormOneOctet", "048105 0102030405", ZI_BER_OK, 4, 0x00, 3, 5},
        HeaderCase{"LongFormFourOctets", "a4840001000000", ZI_BER_OK, 4, 0xA0, 6, 0x10000},
        HeaderCase{"HighTag128", "1f810000", ZI_BER_OK, 128, 0x00, 4, 0},
        HeaderCase{"HighTagFiveOctets", "ff8fffffff7f00", ZI_BER_OK, 0xFFFFFFFF, 0xE0, 7, 0},
        HeaderCase{"ApplicationConstructed", "7f1f03", ZI_BER_OK, 31, 0x60, 3, 3},
        HeaderCase{"EndOfContents", "0000", ZI_BER_OK, 0, 0x00, 2, 0},
        HeaderCase{"Empty", "", ZI_BER_TOO_SHORT},
        HeaderCase{"OneByte", "02", ZI_BER_TOO_SHORT},
        HeaderCase{"LongFormWithNothingAfter", "048100", ZI_BER_TOO_SHORT},
        HeaderCase{"LengthOctetsRunOut", "048201", ZI_BER_TOO_SHORT},
        HeaderCase{"TagRunsOut", "1f81", ZI_BER_TOO_SHORT},
        HeaderCase{"NoLengthAfterTag", "1f8100", ZI_BER_TOO_SHORT},
        HeaderCase{"FiveLengthOctets", "04850000000001ff", ZI_BER_BAD_LENGTH},
        HeaderCase{"ReservedLengthOctet", "04ff00", ZI_BER_BAD_LENGTH},
        HeaderCase{"SixTagOctets", "1f818181818100", ZI_BER_TAG_TOO_LARGE},
        HeaderCase{"TagBeyond32Bits", "1f908080800000", ZI_BER_TAG_TOO_LARGE}),
    [](const auto& info) { return std::string(info.param.name); });

// Builds a node with just the fields that shape a header; the content stays as the initialiser
// left it.
Z_BER_NODE header(std::uint8_t identifier, std::uint32_t tag, std::uint32_t length) {
    Z_BER_NODE node;
    static_cast<void>(zi_ber_item_init(&node));
    node.identifier = identifier;
    node.tag = tag;
    node.contentLength = length;
    return node;
}

TEST(WriteHeader, HighTagsAndLongLengths) {
    std::uint8_t out[ZI_BER_MAX_HEADER];
    // 31 is the first tag that no longer fits the identifier octet: its five low bits are all set
    // and the number follows in an octet of its own.
    Z_BER_NODE n = header(0x00, 31, 0);
    // The array is passed by address and read only inside toHex, after the writer has run, so the
    // order in which the arguments are evaluated does not matter.
    EXPECT_EQ(toHex(out, static_cast<std::size_t>(zi_ber_write_header(&n, out))), "1f1f00");
    // An indefinite header writes 80 and ignores the content length of 1234.
    n = header(0x20 | ZI_BER_INDEFINITE, 16, 1234);
    EXPECT_EQ(toHex(out, static_cast<std::size_t>(zi_ber_write_header(&n, out))), "3080");
    // The internal marker bits must not reach the output: the first octet is 0xC0 | 0x1F = 0xDF.
    // This is also the longest header, 1 + 5 + 1 + 4 = 11 octets.
    n = header(0xC0 | ZI_BER_CONTENT_ONLY | ZI_BER_FROM_CHILDREN, 0xFFFFFFFF, 0xFFFFFFFF);
    EXPECT_EQ(toHex(out, static_cast<std::size_t>(zi_ber_write_header(&n, out))), "df8fffffff7f84ffffffff");
}

// The size function, the writer and the reader agree on every header.
TEST(WriteHeader, SizeWriterAndReaderAgree) {
    // Values on both sides of each point where the encoding grows by an octet, such as 127 and 128
    // or 16383 and 16384.
    const std::uint32_t tags[] = {0, 1, 30, 31, 127, 128, 16383, 16384, (1u << 21) - 1, 1u << 21,
                                  (1u << 28) - 1, 1u << 28, 0xFFFFFFFF};
    const std::uint32_t lengths[] = {0, 1, 127, 128, 255, 256, 65535, 65536, 0xFFFFFF, 0x1000000, 0xFFFFFFFF};
    // Runs parallel to the tags and counts the identifier octet as well: tag 128 needs 1f 81 00,
    // three octets. Adding a tag means adding a size here and raising the loop bound.
    const int tagSizes[] = {1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6};
    // Runs parallel to the lengths in the same way: 127 takes one octet, 128 takes two, 81 80.
    const int lengthSizes[] = {1, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5};
    for (int t = 0; t < 13; ++t) {
        for (int l = 0; l < 11; ++l) {
            // A plain primitive, an application-class constructed form, and a context-class
            // constructed form with the indefinite marker.
            for (std::uint8_t identifier : {0x00, 0x60, 0xA2}) {
                Z_BER_NODE n = header(identifier, tags[t], lengths[l]);
                const bool indefinite = identifier & ZI_BER_INDEFINITE;
                std::uint8_t out[ZI_BER_MAX_HEADER + 1];
                int written = zi_ber_write_header(&n, out);
                // Tag 128 with length 256 is 1f 81 00 82 01 00, so 3 + 3 = 6 octets.
                ASSERT_EQ(written, tagSizes[t] + (indefinite ? 1 : lengthSizes[l])) << tags[t] << " " << lengths[l];
                ASSERT_EQ(zi_ber_header_size(&n), written);
                out[written] = 0;  // the reader wants a byte after a long-form length
                Z_BER_NODE back;
                static_cast<void>(zi_ber_item_init(&back));
                ASSERT_EQ(zi_ber_read_header(&back, out, written + 1), ZI_BER_OK);
                EXPECT_EQ(back.tag, tags[t]);
                // The mask keeps the class, the constructed bit and the indefinite marker, which
                // are the parts a header carries.
                EXPECT_EQ(back.identifier, identifier & 0xE2);
                EXPECT_EQ(back.contentLength, indefinite ? 0u : lengths[l]);
                EXPECT_EQ(back.headerLength, written);
            }
        }
    }
}

// Headers of primitive values compared with the ones python3-pyasn1 writes.
TEST(WriteHeader, MatchesPyasn1) {
    const std::uint32_t tags[] = {0, 5, 30, 31, 100, 127, 128, 300, 16383, 16384, 2097151, 2097152,
                                  268435455, 268435456, 2147483647};
    const std::uint32_t lengths[] = {0, 1, 127, 128, 255, 256, 65535, 65536, 16777215, 16777216};
    // The three classes the script's CLS table knows; another value would raise a KeyError there.
    const std::uint8_t classes[] = {0x40, 0x80, 0xC0};
    std::ostringstream cases;
    std::vector<std::string> ours;
    for (std::uint32_t tag : tags) {
        for (std::uint32_t length : lengths) {
            // Spreads the classes over the cases instead of multiplying their number by three.
            std::uint8_t cls = classes[(tag + length) % 3];
            // One line per case, in the order in which `ours` is filled; the comparison below
            // pairs them by position alone.
            cases << int(cls) << " " << tag << " " << length << "\n";
            Z_BER_NODE n = header(cls, tag, length);
            std::uint8_t out[ZI_BER_MAX_HEADER];
            ours.push_back(toHex(out, static_cast<std::size_t>(zi_ber_write_header(&n, out))));
        }
    }
    // Encodes an octet string of the wanted length under the wanted tag, then prints only what
    // stands before the content. The content is really built, so a large length costs that much
    // memory.
    const std::string script = R"(
import sys
from pyasn1.type import univ, tag
from pyasn1.codec.der import encoder
CLS = {64: tag.tagClassApplication, 128: tag.tagClassContext, 192: tag.tagClassPrivate}
for line in sys.stdin.read().splitlines():
    cls, num, length = map(int, line.split())
    t = univ.OctetString.tagSet.tagImplicitly(tag.Tag(CLS[cls], tag.tagFormatSimple, num))
    der = encoder.encode(univ.OctetString(b'\0' * length, tagSet=t))
    print(der[:len(der) - length].hex())
)";
    std::istringstream theirs(zel::test::runPython(script, cases.str()));
    std::string line;
    std::size_t i = 0;
    while (std::getline(theirs, line)) {
        // Stops before an extra line of output would index past our own results.
        ASSERT_LT(i, ours.size());
        EXPECT_EQ(ours[i], line) << "case " << i;
        ++i;
    }
    // Catches a script that ended early, which the loop alone would let pass.
    EXPECT_EQ(i, ours.size());
}

// The number must match, the class must be universal and the form must suit the type: 1000 is a
// SEQUENCE without the constructed bit and 2200 an INTEGER with it, and both are refused.
TEST(CheckTag, UniversalClassAndTheRightForm) {
    struct Case { const char* hex; std::int32_t tag; ZiBerStatus code; };
    const Case cases[] = {
        {"3000", 16, ZI_BER_OK}, {"3100", 17, ZI_BER_OK}, {"1000", 16, ZI_BER_UNEXPECTED_TAG}, {"0201", 2, ZI_BER_OK}, {"2200", 2, ZI_BER_UNEXPECTED_TAG},
        {"a000", 0, ZI_BER_UNEXPECTED_TAG}, {"4201", 2, ZI_BER_UNEXPECTED_TAG}, {"0401", 2, ZI_BER_UNEXPECTED_TAG}, {"0401", 4, ZI_BER_OK},
    };
    for (const Case& c : cases) {
        // The added zero byte supplies the content for the rows that state a length of 1, so that
        // the header parses and only the tag check decides.
        Bytes data = fromHex(std::string(c.hex) + "00");
        Z_BER_NODE node;
        static_cast<void>(zi_ber_item_init(&node));
        ASSERT_EQ(zi_ber_read_header(&node, data.data(), static_cast<std::int32_t>(data.size())), ZI_BER_OK);
        EXPECT_EQ(zi_ber_check_tag(&node, c.tag), c.code) << c.hex << " " << c.tag;
    }
}

// Despite the function's name the values are signed: ff7f is extended from its top bit and gives
// -129, while 0080 gives 128. Empty content counts as 0 and more than four octets are refused.
TEST(GetUint32, SignedBigEndianIntegers) {
    struct Case { const char* hex; ZiBerStatus code; std::int32_t value; };
    const Case cases[] = {
        {"0200", ZI_BER_OK, 0},           {"020105", ZI_BER_OK, 5},       {"0201ff", ZI_BER_OK, -1},
        {"02020080", ZI_BER_OK, 128},     {"0202ff7f", ZI_BER_OK, -129},  {"02047fffffff", ZI_BER_OK, 2147483647},
        {"020480000000", ZI_BER_OK, -2147483647 - 1},            {"02050100000000", ZI_BER_INTEGER_TOO_LONG, 0},
        {"0a0101", ZI_BER_UNEXPECTED_TAG, 0},            {"220102", ZI_BER_UNEXPECTED_TAG, 0},
        {"420105", ZI_BER_UNEXPECTED_TAG, 0},
    };
    for (const Case& c : cases) {
        Bytes data = fromHex(c.hex);
        Z_BER_NODE node;
        static_cast<void>(zi_ber_item_init(&node));
        ASSERT_EQ(zi_ber_read_header(&node, data.data(), static_cast<std::int32_t>(data.size())), ZI_BER_OK) << c.hex;
        // A start value that no row expects, so that a call which reports success without storing
        // a result is noticed.
        std::int32_t value = 12345;
        EXPECT_EQ(zi_node_get_uint32(&node, &value), c.code) << c.hex;
        if (c.code == ZI_BER_OK) {
            EXPECT_EQ(value, c.value) << c.hex;
        }
    }

    // A leading byte held aside counts as the first content byte.
    Z_BER_NODE node;
    static_cast<void>(zi_ber_item_init(&node));
    const std::uint8_t rest[] = {0x00, 0x01};
    // The length of 3 counts the leading byte, while `rest` holds only the two octets after it. FE
    // 00 01 has its top bit set and so extends to 0xFFFE0001.
    zi_ber_item_set(&node, 0, 2, rest, 3, 0, ZI_BER_LEADING_BYTE, nullptr);
    node.leadingByte = 0xFE;
    std::int32_t value = 0;
    ASSERT_EQ(zi_node_get_uint32(&node, &value), ZI_BER_OK);
    EXPECT_EQ(value, static_cast<std::int32_t>(0xFFFE0001));
}

TEST(ItemSet, BuildsHeadersForWriting) {
    Z_BER_NODE node;
    static_cast<void>(zi_ber_item_init(&node));
    const std::uint8_t bytes[] = {1, 2, 3};
    // Passes all bits set to show that the class bits among them are dropped, as the class comes
    // from its own argument.
    zi_ber_item_set(&node, 0x00, 16, nullptr, 0, 0xFF, ZI_BER_OWNED, nullptr);
    EXPECT_EQ(node.identifier, 0x2F);  // form and marker bits only, constructed for SEQUENCE
    EXPECT_EQ(node.state, ZI_BER_RECOMPUTE | ZI_BER_OWNED);
    zi_ber_item_set(&node, 0x80, 17, bytes, 3, 0, 0, nullptr);
    EXPECT_EQ(node.identifier, 0x80);  // a context tag 17 is no SET
    // Cleared so that the recompute mark checked below can only come from zi_ber_item_set_data.
    node.state = 0;
    zi_ber_item_set_data(&node, bytes + 1, 2);
    EXPECT_EQ(node.content, bytes + 1);
    EXPECT_EQ(node.contentLength, 2u);
    EXPECT_EQ(node.state, ZI_BER_RECOMPUTE);
}

// The total covers the outer element with its end marker and nothing behind it. In the third row 2
// + 2 + 3 + 2 + 4 + 2 + 2 = 17, and the last octet is not counted.
TEST(CountElements, MeasuresIndefiniteElements) {
    struct Case { const char* hex; ZiBerStatus code; std::int32_t total; };
    const Case cases[] = {
        {"3080020105 0000", ZI_BER_OK, 7},
        {"3080020105 0000 ffff", ZI_BER_OK, 7},
        {"3080 3080 0401aa 0000 a0800500 0000 0000 02", ZI_BER_OK, 17},
        {"3080 2480 0482000201ff 0000 0000", ZI_BER_OK, 14},
        {"3003020105 99", ZI_BER_OK, 5},            // a definite element measures itself
        {"3080020105", ZI_BER_BAD_LENGTH, 0},  // unterminated
        {"3080 0410 00", ZI_BER_BAD_LENGTH, 0},
        {"3080020105 00", ZI_BER_TOO_SHORT, 0},
        {"3080 1f818181818100", ZI_BER_TAG_TOO_LARGE, 0},
        {"3005020105", ZI_BER_BAD_LENGTH, 0},
    };
    for (const Case& c : cases) {
        // The whole buffer is passed, trailing octets included, so the function has to find the
        // end of the element by itself.
        Bytes data = fromHex(c.hex);
        std::int32_t total = -1;
        EXPECT_EQ(zi_ber_count_elements(data.data(), static_cast<std::int32_t>(data.size()), &total), c.code) << c.hex;
        // The total is compared only after success; the zeros in the refused rows are fillers, not
        // expected results.
        if (c.code == ZI_BER_OK) {
            EXPECT_EQ(total, c.total) << c.hex;
        }
    }
}

}  // namespace
