// The DER cursor and builder against outside readers and writers: asn1crypto's parser reads
// every header of the table (class, form, tag number, header and content length), a rule
// written from X.690's text says which of them DER allows, the openssl command lays out a
// nested structure the cursor walks, and asn1crypto's emitter writes what the builder builds.

#include "asn1/der_builder.h"
#include "asn1/der_cursor.h"

#include "harness/Bytes.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zel::test;

// ---- headers ----------------------------------------------------------------------------

struct HeaderCase {
    const char* name;
    // Split literals are joined by the compiler; the gaps merely set header and content apart.
    // Short covers a cut header as well as a content that runs past the input: 047f claims 127
    // octets and has none.
    const char* hex;
    ZiDerStatus der;  // what DER's rules make of it
    ZiDerStatus ber;  // what BER's rules make of it
};

// The tag rows sit on the 32-bit edge. In 9f8fffffff7f the groups hold 4 + 28 one bits, which is
// 2^32-1 and still fits; in 9f9080808000 the first group is 0x10, so the number is 2^32 and both
// rule sets refuse it. Where the two columns differ, DER is the stricter one, except for the
// indefinite primitive, which both refuse with different codes.
const HeaderCase kHeaderCases[] = {
    {"null", "0500", ZiDerStatus::Ok, ZiDerStatus::Ok},
    {"short form 127", "047f", ZiDerStatus::Short, ZiDerStatus::Short},
    {"empty input", "", ZiDerStatus::Short, ZiDerStatus::Short},
    {"identifier only", "30", ZiDerStatus::Short, ZiDerStatus::Short},
    {"long form 128", "048180", ZiDerStatus::Short, ZiDerStatus::Short},
    {"long form, one octet", "0481" "80" "00", ZiDerStatus::Short, ZiDerStatus::Short},
    {"long form, length octets cut", "0482", ZiDerStatus::Short, ZiDerStatus::Short},
    {"non-minimal: 0x81 below 128", "048105" "4142434445", ZiDerStatus::BadLength, ZiDerStatus::Ok},
    {"non-minimal: leading zero octet", "04820001" "41", ZiDerStatus::BadLength, ZiDerStatus::Ok},
    {"indefinite constructed", "3080" "020101" "0000", ZiDerStatus::Indefinite, ZiDerStatus::Ok},
    {"indefinite primitive", "0480" "0000", ZiDerStatus::Indefinite, ZiDerStatus::BadLength},
    {"five length octets", "0485" "0100000000", ZiDerStatus::BadLength, ZiDerStatus::BadLength},
    {"reserved length 0xff", "04ff", ZiDerStatus::BadLength, ZiDerStatus::BadLength},
    {"length past end", "0403" "aabb", ZiDerStatus::Short, ZiDerStatus::Short},
    {"four-octet length past end", "0484" "ffffffff" "00", ZiDerStatus::Short, ZiDerStatus::Short},
    {"high tag 31", "9f1f00", ZiDerStatus::Ok, ZiDerStatus::Ok},
    {"high tag 1338 constructed", "bf8a3a00", ZiDerStatus::Ok, ZiDerStatus::Ok},
    {"high tag 128 universal", "1f810000", ZiDerStatus::Ok, ZiDerStatus::Ok},
    {"high tag 2^32-1", "9f8fffffff7f00", ZiDerStatus::Ok, ZiDerStatus::Ok},
    {"high tag past 32 bits", "9f9080808000" "00", ZiDerStatus::BadTag, ZiDerStatus::BadTag},
    {"high tag padded with a zero group", "9f800100", ZiDerStatus::BadTag, ZiDerStatus::Ok},
    {"high form for a low number", "1f1e00", ZiDerStatus::BadTag, ZiDerStatus::Ok},
    {"high tag cut", "9f81", ZiDerStatus::Short, ZiDerStatus::Short},
    {"sequence long form", "30820102", ZiDerStatus::Short, ZiDerStatus::Short},
    {"application class", "6a0141", ZiDerStatus::Ok, ZiDerStatus::Ok},
    {"private class", "c10100", ZiDerStatus::Ok, ZiDerStatus::Ok},
};

// Each line: the hex of a case. Answers: "ok CLASS CONSTRUCTED TAG HEADER CONTENT DER" where DER
// says whether X.690's DER rules (10.1: definite length in the fewest octets) hold, or "refused".
const char* const kHeaderScript = R"PY(
import sys
from asn1crypto import parser
for line in sys.stdin:
    data = bytes.fromhex(line.strip())
    try:
        cls, method, tag, header, content, trailer = parser.parse(data, strict=False)
    except Exception:
        print("refused"); continue
    # X.690 8.1.3: the length octets follow the identifier octets.
    i = 1
    if data[0] & 0x1f == 0x1f:
        while data[i] & 0x80: i += 1
        i += 1
    first = data[i]
    n = 0
    if first == 0x80:
        der = False
    elif first & 0x80:
        n = first & 0x7f
        value = int.from_bytes(data[i + 1:i + 1 + n], "big")
        der = data[i + 1] != 0 and value >= 128
    else:
        der = True
    # Indefinite contents end at an end-of-contents asn1crypto keeps in the trailer.
    print("ok", cls, method, tag, len(header), len(content), int(der), n)
)PY";

// Long-form length octets the reader takes, enough for lengths up to 2^32-1. That is why
// 0484ffffffff is merely Short in the table, while five octets are BadLength.
constexpr std::uint32_t kMaxLengthOctets = 4;

// One Python process answers for the whole table, and the second loop reads its lines in step with
// the rows. The script therefore has to print exactly one line for each line it reads, on refusals
// too, or later rows would be held against a neighbour's answer.
TEST(DerHeader, TableAgreesWithAsn1cryptoAndX690) {
    std::ostringstream input;
    // The empty row goes out as 00 so that its line is not blank. Its answer is still read below,
    // to stay in step, but not compared.
    for (const HeaderCase& c : kHeaderCases) input << (c.hex[0] == 0 ? "00" : c.hex) << '\n';
    std::istringstream answers(runPython(kHeaderScript, input.str()));
    for (const HeaderCase& c : kHeaderCases) {
        SCOPED_TRACE(c.name);
        std::string line;
        ASSERT_TRUE(std::getline(answers, line));
        const Bytes data = fromHex(c.hex);
        ZiDerHeader der;
        ZiDerHeader ber;
        // The same octets go through both rule sets, so a row shows where they part: 3080 020101
        // 0000 is Indefinite under DER and Ok under BER.
        const ZiDerStatus derStatus =
            zi_der_read_header(data.data(), static_cast<std::uint32_t>(data.size()), ZiDerRules::Der, &der);
        const ZiDerStatus berStatus =
            zi_der_read_header(data.data(), static_cast<std::uint32_t>(data.size()), ZiDerRules::Ber, &ber);
        EXPECT_EQ(derStatus, c.der);
        EXPECT_EQ(berStatus, c.ber);
        if (data.empty()) continue;  // the oracle was handed a NULL in its place
        std::istringstream fields(line);
        std::string verdict;
        fields >> verdict;
        if (verdict != "ok") {
            // asn1crypto refuses padded tag numbers even in BER; DER refuses all it refuses.
            EXPECT_NE(derStatus, ZiDerStatus::Ok) << "asn1crypto refuses it";
            continue;
        }
        int cls = 0, method = 0, derOk = 0;
        // 64 bits wide, so that a tag number of 2^32 is read whole and can be told apart by the
        // limit check. With a 32-bit variable the extraction would fail and the fields after it
        // would stay unread.
        std::uint64_t tag = 0, headerLength = 0, contentLength = 0, lengthOctets = 0;
        fields >> cls >> method >> tag >> headerLength >> contentLength >> derOk >> lengthOctets;
        // Past the reader's own limits (tag numbers over 32 bits, lengths over four octets)
        // asn1crypto reads on; everything within them must agree.
        if (tag > UINT32_MAX || lengthOctets > kMaxLengthOctets) continue;
        ASSERT_EQ(berStatus, ZiDerStatus::Ok) << line;
        // classBits holds the class where the identifier octet has it, in the top two bits, while
        // asn1crypto counts classes from 0 to 3. For 6a the bits are 0x40, which shift down to 1.
        EXPECT_EQ(ber.tag.classBits >> 6, cls);
        EXPECT_EQ(ber.tag.constructed ? 1 : 0, method);
        EXPECT_EQ(ber.tag.number, tag);
        EXPECT_EQ(ber.headerLength, headerLength);
        // With an indefinite length asn1crypto keeps the end-of-contents octets in the trailer and
        // the content length is not in the header at all, so the lengths are compared for definite
        // forms alone.
        if (!ber.indefinite) {
            EXPECT_EQ(ber.contentLength, contentLength);
        }
        // An equivalence, not just a one-way check: DER has to accept what the script's rule
        // allows and refuse the rest. For 048105 and five octets of content the rule finds 5 below
        // 128, so derOk is 0 and the DER status must be an error.
        EXPECT_EQ(derStatus == ZiDerStatus::Ok, derOk == 1);
        if (derStatus == ZiDerStatus::Ok) {
            EXPECT_EQ(der.contentLength, contentLength);
        }
    }
}

// ---- the cursor -------------------------------------------------------------------------

// Walks every element, going into the constructed ones, as "offset depth header content" lines.
void walk(ZiDerCursor cursor, const std::uint8_t* start, int depth, std::ostringstream& out) {
    // The cursor came in by value, so this loop uses up its own copy and the caller's stays where
    // it was. Offsets are counted from start, the first octet of the whole input, at every depth,
    // because openssl counts them that way.
    while (!cursor.atEnd()) {
        ZiDerElement element;
        // A failed ASSERT returns from this call only. An outer level of the recursion carries on
        // with its own loop, and the test is marked as failed all the same.
        ASSERT_EQ(cursor.next(&element), 0);
        out << (element.start - start) << ' ' << depth << ' ' << element.headerLength << ' ' << element.contentLength
            << '\n';
        // The parent's line is already written when its children are walked, which gives the same
        // parent-first order as openssl's listing. An empty constructed element adds no lines,
        // since its cursor is at the end at once.
        if (element.constructed()) walk(ZiDerCursor(element), start, depth + 1, out);
    }
}

// openssl asn1parse's "OFFSET:d=DEPTH hl=HEADER l=CONTENT" lines in the same form.
std::string opensslLayout(const Bytes& der) {
    const std::string text = runOpenssl({"asn1parse", "-inform", "DER"}, std::string(der.begin(), der.end()));
    std::istringstream lines(text);
    std::ostringstream out;
    std::string line;
    while (std::getline(lines, line)) {
        unsigned long offset = 0, depth = 0, header = 0, content = 0;
        // Lines without the four numbers are dropped. A blank in the format matches any run of
        // spaces, so column padding does no harm, and the type name after the content length is
        // never looked at. For the sample's first line, offset 0, depth 0, header 4 and content
        // 335, the result is "0 0 4 335".
        if (std::sscanf(line.c_str(), " %lu:d=%lu hl=%lu l=%lu", &offset, &depth, &header, &content) == 4) {
            out << offset << ' ' << depth << ' ' << header << ' ' << content << '\n';
        }
    }
    return out.str();
}

// The children take 5 + 13 + 308 + 7 + 2 = 335 octets, so the outer header is 3082014f and the
// whole sample has 339. The checks here are EXPECTs because gtest's ASSERT returns without a
// value, which a function returning Bytes cannot do.
Bytes nestedSample() {
    // SEQUENCE { INTEGER, SEQUENCE { OID, NULL }, [0] { OCTET STRING of 300 }, [1] { BIT STRING }, SET {} }
    ZiDerBuilder root;
    // Each child is closed before its parent gets the next write, since a builder refuses writes
    // while a child of it is open.
    ZiDerBuilder outer, algorithm, explicit0, explicit1, set;
    const std::uint8_t oid[] = {0x2A, 0x86, 0x48, 0xCE, 0x3D, 0x02, 0x01};
    // Long enough to need two length octets in the OCTET STRING itself, in the [0] around it (304
    // is 0x0130) and in the outer SEQUENCE.
    const Bytes big = randomBytes(300, 7);
    // The first octet of a BIT STRING counts the unused bits at its end. Here it is 0, so all 16
    // bits of AA BB count.
    const std::uint8_t bits[] = {0x00, 0xAA, 0xBB};
    EXPECT_EQ(root.open(ZI_DER_SEQUENCE, &outer), ZiDerStatus::Ok);
    EXPECT_EQ(outer.addUint32(65537), ZiDerStatus::Ok);
    EXPECT_EQ(outer.open(ZI_DER_SEQUENCE, &algorithm), ZiDerStatus::Ok);
    EXPECT_EQ(algorithm.addElement(ZI_DER_OID, oid, sizeof oid), ZiDerStatus::Ok);
    EXPECT_EQ(algorithm.addElement(ZI_DER_NULL, nullptr, 0), ZiDerStatus::Ok);
    EXPECT_EQ(algorithm.close(), ZiDerStatus::Ok);
    EXPECT_EQ(outer.open(ZiDerTag::context(0, true), &explicit0), ZiDerStatus::Ok);
    EXPECT_EQ(explicit0.addElement(ZI_DER_OCTET_STRING, big.data(), big.size()), ZiDerStatus::Ok);
    EXPECT_EQ(explicit0.close(), ZiDerStatus::Ok);
    EXPECT_EQ(outer.open(ZiDerTag::context(1, true), &explicit1), ZiDerStatus::Ok);
    EXPECT_EQ(explicit1.addElement(ZI_DER_BIT_STRING, bits, sizeof bits), ZiDerStatus::Ok);
    EXPECT_EQ(explicit1.close(), ZiDerStatus::Ok);
    // Opened and closed with nothing in between, this must come out as 3100.
    EXPECT_EQ(outer.open(ZI_DER_SET, &set), ZiDerStatus::Ok);
    EXPECT_EQ(set.close(), ZiDerStatus::Ok);
    EXPECT_EQ(outer.close(), ZiDerStatus::Ok);
    ZEL::SecretBytes out;
    EXPECT_EQ(root.finish(&out), ZiDerStatus::Ok);
    return Bytes(out.begin(), out.end());
}

TEST(DerCursor, WalksNestingAsOpensslLaysItOut) {
    const Bytes der = nestedSample();
    std::ostringstream ours;
    walk(ZiDerCursor(der.data(), static_cast<std::uint32_t>(der.size())), der.data(), 0, ours);
    EXPECT_EQ(ours.str(), opensslLayout(der));
}

// Goes through the sample in order, mixing wrong guesses in with the right ones. A refused guess
// must not move the cursor, otherwise the right call after it would miss its element.
TEST(DerCursor, ExpectsTagsAndLeavesTheCursorOnRefusal) {
    const Bytes der = nestedSample();
    ZiDerCursor top(der.data(), static_cast<std::uint32_t>(der.size()));
    ZiDerElement outerElement;
    ASSERT_EQ(top.expect(ZI_DER_SEQUENCE, &outerElement), 0);
    // finish succeeds when nothing is left. The top level held one SEQUENCE, so it does here;
    // further down it must fail on the algorithm, where the NULL after the OID is still unread.
    EXPECT_EQ(top.finish(), 0);
    ZiDerCursor outer(outerElement);
    ZiDerElement ignored;
    // The first child is an INTEGER, so asking for an OCTET STRING fails. The position check and
    // the successful expectUint32 after it read the very same element.
    EXPECT_NE(outer.expect(ZI_DER_OCTET_STRING, &ignored), 0);
    EXPECT_EQ(outer.position(), 0u);
    std::uint32_t value = 0;
    ASSERT_EQ(outer.expectUint32(&value), 0);
    EXPECT_EQ(value, 65537u);
    ZiDerElement algorithmElement, oid;
    ASSERT_EQ(outer.expect(ZI_DER_SEQUENCE, &algorithmElement), 0);
    ZiDerCursor algorithm(algorithmElement);
    ASSERT_EQ(algorithm.expect(ZI_DER_OID, &oid), 0);
    EXPECT_EQ(oid.contentLength, 7u);
    EXPECT_NE(algorithm.finish(), 0);
    ZiDerElement explicit0;
    // The form is part of the match: the element is a constructed [0], identifier a0, and the
    // primitive [0] asked for here would be 80.
    EXPECT_NE(outer.expectTag(ZiDerTag::context(0, false), &explicit0), 0);
    ASSERT_EQ(outer.expectTag(ZiDerTag::context(0, true), &explicit0), 0);
    // The cursor now stands at [1], so the question about [0] is answered with false. That answer
    // leaves the cursor in place, or the next line would be looking at the SET instead.
    EXPECT_FALSE(outer.nextIs(ZI_DER_CONTEXT_CONSTRUCTED, &explicit0));
    EXPECT_TRUE(outer.nextIs(ZI_DER_CONTEXT_CONSTRUCTED | 1, &explicit0));
    // A content cut short: the element that claims more than is there is refused.
    ZiDerCursor cut(der.data(), static_cast<std::uint32_t>(der.size() - 1));
    // The outer header still claims 335 octets of content, but with the last one dropped only 334
    // follow it.
    EXPECT_NE(cut.expect(ZI_DER_SEQUENCE, &ignored), 0);
    EXPECT_EQ(cut.position(), 0u);
}

struct UnsignedCase {
    // A whole element, identifier and length included.
    const char* hex;
    // False for a negative value (0201ff), a needless zero octet (0202007f), an empty content
    // (0200) and a type other than INTEGER (0401aa).
    bool accepted;
};

// X.690 8.3.2: the first nine bits of an INTEGER are never all ones nor all zeros.
const UnsignedCase kUnsignedCases[] = {
    {"020100", true},     {"0201ff", false},       {"02020080", true},  {"0202007f", false},
    {"020200ff", true},   {"0200", false},         {"02030100ff", true}, {"0202ff00", false},
    {"0203000080", false}, {"0401aa", false},
};

// Sends each element to asn1crypto and compares the accepted ones by magnitude. The refusals are
// held against the table's own flag, as the script answers those with a word.
TEST(DerCursor, UnsignedIntegersInTheirShortestForm) {
    const char* const script = R"PY(
import sys
from asn1crypto import core
for line in sys.stdin:
    try:
        value = core.Integer.load(bytes.fromhex(line.strip()), strict=True).native
    except Exception:
        print("refused"); continue
    if value < 0:
        print("negative"); continue
    print(value.to_bytes(max(1, (value.bit_length() + 7) // 8), "big").hex())
)PY";
    std::ostringstream input;
    for (const UnsignedCase& c : kUnsignedCases) input << c.hex << '\n';
    std::istringstream answers(runPython(script, input.str()));
    for (const UnsignedCase& c : kUnsignedCases) {
        SCOPED_TRACE(c.hex);
        std::string answer;
        ASSERT_TRUE(answers >> answer);
        const Bytes der = fromHex(c.hex);
        ZiDerCursor cursor(der.data(), static_cast<std::uint32_t>(der.size()));
        const std::uint8_t* magnitude = nullptr;
        std::uint32_t length = 0;
        // The magnitude comes back without the sign octet: 02020080 gives 80, just as the script
        // writes 128 in one octet. 02030100ff has no sign octet to drop and gives 0100ff, and zero
        // keeps a single 00.
        const int rc = cursor.expectUnsigned(&magnitude, &length);
        EXPECT_EQ(rc == 0, c.accepted);
        if (rc == 0) {
            // Where the script answered "refused" or "negative" no hex text can equal it, so a
            // table row wrongly marked as accepted fails here too.
            EXPECT_EQ(toHex(magnitude, length), answer);
            EXPECT_TRUE(cursor.atEnd());
        } else {
            // A refused integer stays unread, the same rule that expect follows.
            EXPECT_EQ(cursor.position(), 0u);
        }
    }
}

// ---- the builder ------------------------------------------------------------------------

struct BuildCase {
    // In identifier position, the top two bits; shifted down by 6 when it is handed to asn1crypto.
    std::uint8_t classBits;
    bool constructed;
    std::uint32_t tag;
    std::uint32_t contentLength;
};

// The values lie on both sides of the points where a header grows. Length 127 fits one octet, 128
// needs 8180, 256 needs 820100 and 65536 needs 83010000. Tag 30 still fits the identifier octet,
// 31 and 127 take one more octet, 128 and 16383 two, 16384 three and 0xFFFFFFFF five.
const BuildCase kBuildCases[] = {
    {ZI_DER_UNIVERSAL, false, 4, 0},           {ZI_DER_UNIVERSAL, false, 4, 127},
    {ZI_DER_UNIVERSAL, false, 4, 128},         {ZI_DER_UNIVERSAL, false, 4, 255},
    {ZI_DER_UNIVERSAL, false, 4, 256},         {ZI_DER_UNIVERSAL, true, 16, 65535},
    {ZI_DER_UNIVERSAL, true, 16, 65536},       {ZI_DER_CONTEXT_SPECIFIC, true, 30, 3},
    {ZI_DER_CONTEXT_SPECIFIC, false, 31, 1},   {ZI_DER_APPLICATION, true, 127, 200},
    {ZI_DER_PRIVATE, false, 128, 2},           {ZI_DER_CONTEXT_SPECIFIC, true, 16383, 1},
    {ZI_DER_CONTEXT_SPECIFIC, true, 16384, 0}, {ZI_DER_UNIVERSAL, false, 0xFFFFFFFFu, 5},
};

// Each line: class, method, tag, content hex; the answer asn1crypto's emitter writes.
const char* const kEmitScript = R"PY(
import sys
from asn1crypto import parser
for line in sys.stdin:
    cls, method, tag, content = line.split()
    data = bytes.fromhex(content) if content != "-" else b""
    print(parser.emit(int(cls), int(method), int(tag), data).hex())
)PY";

TEST(DerBuilder, HeadersAsAsn1cryptoWritesThem) {
    std::ostringstream input;
    std::vector<Bytes> contents;
    for (const BuildCase& c : kBuildCases) {
        // Kept for the second loop, which builds from the same octets and compares them again
        // after reading them back.
        contents.push_back(randomBytes(c.contentLength, c.tag + c.contentLength));
        // An empty content is sent as "-". The script splits the line at blanks and unpacks four
        // fields, so an empty one would leave it with three.
        input << (c.classBits >> 6) << ' ' << (c.constructed ? 1 : 0) << ' ' << c.tag << ' '
              << (c.contentLength == 0 ? std::string("-") : toHex(contents.back())) << '\n';
    }
    std::istringstream answers(runPython(kEmitScript, input.str()));
    for (std::size_t i = 0; i < std::size(kBuildCases); ++i) {
        const BuildCase& c = kBuildCases[i];
        SCOPED_TRACE("tag " + std::to_string(c.tag) + " length " + std::to_string(c.contentLength));
        std::string expected;
        ASSERT_TRUE(answers >> expected);
        const ZiDerTag tag{c.classBits, c.constructed, c.tag};
        // Once as a child filled in on close, once as a whole element.
        ZiDerBuilder root;
        ZiDerBuilder child;
        // On this path the length is known only when the child closes, whereas addElement gets it
        // up front. Both have to give the same octets, so the output is compared with the expected
        // text written twice.
        ASSERT_EQ(root.open(tag, &child), ZiDerStatus::Ok);
        ASSERT_EQ(child.addBytes(contents[i].data(), contents[i].size()), ZiDerStatus::Ok);
        ASSERT_EQ(child.close(), ZiDerStatus::Ok);
        ASSERT_EQ(root.addElement(tag, contents[i].data(), contents[i].size()), ZiDerStatus::Ok);
        ZEL::SecretBytes out;
        ASSERT_EQ(root.finish(&out), ZiDerStatus::Ok);
        EXPECT_EQ(toHex(out), expected + expected);
        // And the cursor reads back what was written.
        ZiDerCursor cursor(out.data(), static_cast<std::uint32_t>(out.size()));
        ZiDerElement element;
        // Reads back the first of the two copies; the second stays in the cursor.
        ASSERT_EQ(cursor.expectTag(tag, &element), 0);
        EXPECT_EQ(toHex(element.content, element.contentLength), toHex(contents[i]));
    }
}

TEST(DerBuilder, UnsignedIntegersAsAsn1cryptoWritesThem) {
    const char* const script = R"PY(
import sys
from asn1crypto import core
for line in sys.stdin:
    print(core.Integer(int(line.strip() or "0", 16)).dump().hex())
)PY";
    // Big-endian magnitudes, some with leading zeros. 00ff has to come out as 020200ff, because ff
    // alone would read as negative; 0000 shrinks to 020100, and 000000010203 to 0203010203. The
    // last one is 151 octets with the top bit set, so the sign octet makes it 152 and the header
    // 028198.
    const std::vector<std::string> magnitudes = {"00", "0000", "7f", "80", "00ff", "0100", "ffffffff",
                                                 "000000010203", "80" + std::string(300, 'a')};
    std::ostringstream input;
    for (const std::string& m : magnitudes) input << m << '\n';
    std::istringstream answers(runPython(script, input.str()));
    for (const std::string& m : magnitudes) {
        SCOPED_TRACE(m);
        std::string expected;
        ASSERT_TRUE(answers >> expected);
        const Bytes magnitude = fromHex(m);
        ZiDerBuilder root;
        ASSERT_EQ(root.addUnsigned(magnitude.data(), magnitude.size()), ZiDerStatus::Ok);
        ZEL::SecretBytes out;
        ASSERT_EQ(root.finish(&out), ZiDerStatus::Ok);
        EXPECT_EQ(toHex(out), expected);
    }
}

TEST(DerBuilder, RefusesWritesWhileAChildIsOpenAndChildrenLeftOpen) {
    // Shared by the four blocks, each of which starts with a fresh root.
    ZEL::SecretBytes out;
    {
        ZiDerBuilder root;
        ZiDerBuilder child;
        ASSERT_EQ(root.open(ZI_DER_SEQUENCE, &child), ZiDerStatus::Ok);
        EXPECT_EQ(root.addUint32(1), ZiDerStatus::BadState);
        EXPECT_EQ(child.close(), ZiDerStatus::Ok);  // the child itself is whole; the parent keeps its failure
        EXPECT_EQ(root.finish(&out), ZiDerStatus::BadState);
    }
    {
        ZiDerBuilder root;
        {
            ZiDerBuilder child;
            ASSERT_EQ(root.open(ZI_DER_SEQUENCE, &child), ZiDerStatus::Ok);
        }  // gone without a close: its length was never written
        EXPECT_EQ(root.finish(&out), ZiDerStatus::BadState);
    }
    {
        ZiDerBuilder root;
        ZiDerBuilder child;
        ZiDerBuilder grandchild;
        ASSERT_EQ(root.open(ZI_DER_SEQUENCE, &child), ZiDerStatus::Ok);
        ASSERT_EQ(child.open(ZI_DER_SEQUENCE, &grandchild), ZiDerStatus::Ok);
        // The failure also reaches the root, which refuses to finish although no call on it went
        // wrong.
        EXPECT_EQ(child.close(), ZiDerStatus::BadState);  // a child still open inside it
        EXPECT_EQ(root.finish(&out), ZiDerStatus::BadState);
    }
    {
        ZiDerBuilder root;
        ZiDerBuilder child;
        ASSERT_EQ(root.open(ZI_DER_SEQUENCE, &child), ZiDerStatus::Ok);
        ASSERT_EQ(child.close(), ZiDerStatus::Ok);
        // The first close already completed the SEQUENCE. The second close and the late write are
        // refused on the child alone, so the root still finishes, with an empty SEQUENCE.
        EXPECT_EQ(child.close(), ZiDerStatus::BadState);
        EXPECT_EQ(child.addUint32(1), ZiDerStatus::BadState);
        EXPECT_EQ(root.finish(&out), ZiDerStatus::Ok);
        EXPECT_EQ(toHex(out), "3000");
    }
}

}  // namespace
