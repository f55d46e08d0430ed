/*
 * Makes random ASN.1 values, writes them as BER with randomly chosen encodings, and runs BER input
 * through the library to get DER. A value is first built as a tree; encodeBer then picks length
 * forms, indefinite lengths and string segments, so one tree can have many encodings. describe
 * writes the same tree as text for the Python script, which rebuilds it and checks that the BER
 * really holds it. Generator and encoder may draw from one random engine, so adding or removing a
 * draw changes the cases that follow.
 */
#include "BerSamples.h"

#include <gtest/gtest.h>

#include <memory>

namespace zel::test {

namespace {

// Gives 0 to bound - 1, so bound must not be zero. The slight bias of the remainder does not
// matter for test data.
std::uint32_t pick(std::mt19937& rng, std::uint32_t bound) { return rng() % bound; }

Bytes randomBytes(std::mt19937& rng, std::size_t n) {
    Bytes b(n);
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    return b;
}

// Minimal two's complement of a value.
Bytes integerContent(std::int64_t v) {
    Bytes out;
    for (;;) {
        // Bytes come off the low end and go in at the front, which leaves the result in big-endian
        // order.
        out.insert(out.begin(), static_cast<std::uint8_t>(v & 0xFF));
        // The shift keeps the sign, so a negative value runs down to -1 and a positive one to 0.
        std::int64_t rest = v >> 8;
        // It may stop only when the rest is pure sign and the top bit agrees with it. 128 gives
        // 80, whose top bit would read as negative, so another round makes 00 80; -128 stops at
        // 80.
        bool signDone = (rest == 0 && !(out.front() & 0x80)) || (rest == -1 && (out.front() & 0x80));
        if (signDone) return out;
        v = rest;
    }
}

std::uint32_t randomTagNumber(std::mt19937& rng) {
    // The case decides the encoded size first, because one even draw over the whole range would
    // hardly ever give a short tag. Callers pair the number with a non-universal class, so tag 0
    // here cannot look like end-of-contents.
    switch (pick(rng, 6)) {
    case 0: return pick(rng, 31);
    case 1: return 31 + pick(rng, 97);            // two identifier octets
    case 2: return 128 + pick(rng, 16384 - 128);  // three
    case 3: return 16384 + pick(rng, (1u << 21) - 16384);
    case 4: return (1u << 21) + pick(rng, (1u << 28) - (1u << 21));
    // These need five 7-bit groups after the first octet, and the largest is 0x7FFFFFFE.
    default: return (1u << 28) + pick(rng, 0x7FFFFFFFu - (1u << 28));  // five
    }
}

BerValue primitive(std::uint8_t cls, std::uint32_t tag, Bytes content) {
    BerValue v;
    v.cls = cls;
    v.tag = tag;
    v.content = std::move(content);
    return v;
}

BerValue randomPrimitive(std::mt19937& rng) {
    static const char* const kOids[] = {"2a864886f70d010101", "2b0e03021a", "608648016503040201",
                                        "550403", "2a8648ce3d030107"};
    switch (pick(rng, 7)) {
    case 0: {
        // The 32-bit draw is widened before shifting, so negating it cannot overflow. Shifting by
        // 0 to 31 spreads the sizes, from one content byte up to five.
        auto magnitude = static_cast<std::int64_t>(rng()) >> pick(rng, 32);
        return primitive(0, 2, integerContent(pick(rng, 2) ? magnitude : -magnitude));
    }
    case 1: return primitive(0, 5, {});
    case 2: {
        // Lengths around the short and long form boundaries.
        static const std::size_t kSizes[] = {0, 1, 5, 127, 128, 200, 255, 256, 300, 1000};
        // The bound 10 is the number of entries in kSizes and has to change with it, as does the 5
        // for kOids below.
        return primitive(0, 4, randomBytes(rng, kSizes[pick(rng, 10)]));
    }
    case 3: return primitive(0, 6, fromHex(kOids[pick(rng, 5)]));
    case 4: {
        Bytes text(pick(rng, 20));
        for (auto& c : text) c = static_cast<std::uint8_t>('A' + pick(rng, 26));
        // Capital letters are valid in both UTF8String (12) and PrintableString (19), so either
        // tag suits the text.
        return primitive(0, pick(rng, 2) ? 12 : 19, text);
    }
    default: {
        static const std::uint8_t kClasses[] = {0x40, 0x80, 0xC0};
        // Up to 139 content bytes, so these elements also fall on both sides of the 127-byte limit
        // of the short length form.
        return primitive(kClasses[pick(rng, 3)], randomTagNumber(rng), randomBytes(rng, pick(rng, 140)));
    }
    }
}

BerValue randomConstructed(std::mt19937& rng, int depth, const BerStyle& style) {
    BerValue v;
    v.constructed = true;
    if (pick(rng, 3) == 0) {
        static const std::uint8_t kClasses[] = {0x40, 0x80, 0xC0};
        v.cls = kClasses[pick(rng, 3)];
        v.tag = randomTagNumber(rng);
    } else {
        v.tag = 16;
    }
    // Zero to five children, so empty constructed elements occur too.
    const std::uint32_t children = pick(rng, 6);
    for (std::uint32_t i = 0; i < children; ++i) {
        // Nesting stops at maxDepth, which bounds the recursion. The random draw is skipped at
        // that depth because of the short circuit.
        bool nest = depth < style.maxDepth && pick(rng, 3) == 0;
        v.children.push_back(nest ? randomConstructed(rng, depth + 1, style) : randomPrimitive(rng));
    }
    return v;
}

// `atEnd`: nothing follows the element in the whole input. The reader wants a byte
// after a long-form length, so an empty element at the very end keeps the short form.
void writeLength(Bytes& out, std::size_t length, std::mt19937& rng, bool atEnd) {
    const bool canPad = !(atEnd && length == 0);
    // About a third of the lengths use the long form, with up to two extra zero octets. Length 5
    // with an argument of 3 becomes 83 00 00 05.
    appendLength(out, length, canPad && pick(rng, 3) == 0 ? 1 + static_cast<int>(pick(rng, 3)) : 0);
}

// The length and content of a constructed element after its tag: indefinite (0x80, the
// content, end-of-contents) or a definite length.
void appendConstructedBody(Bytes& out, const Bytes& inner, bool indefinite, std::mt19937& rng, bool atEnd) {
    if (indefinite) {
        out.push_back(0x80);
        out.insert(out.end(), inner.begin(), inner.end());
        out.push_back(0), out.push_back(0);
    } else {
        writeLength(out, inner.size(), rng, atEnd && inner.empty());
        out.insert(out.end(), inner.begin(), inner.end());
    }
}

void encodeInto(Bytes& out, const BerValue& v, std::mt19937& rng, const BerStyle& style, bool atEnd) {
    // Segments are made only for the universal tag. With another class, the tag alone does not
    // tell a reader that the content is an octet string to be joined.
    const bool octetString = v.cls == 0 && !v.constructed && v.tag == 4;
    if (octetString && style.segmentOctetStrings && pick(rng, 2) == 0) {
        // Segments: primitive OCTET STRINGs whose contents join into the value.
        const bool indefinite = pick(rng, 2) == 0;
        // The segments are collected apart from out, since a definite length comes before them and
        // needs their total size.
        Bytes inner;
        std::size_t pos = 0;
        const std::uint32_t cuts = pick(rng, 4);
        for (std::uint32_t i = 0; i <= cuts; ++i) {
            std::size_t rest = v.content.size() - pos;
            // The last segment takes what remains, so the pieces always add up to the value. With
            // five bytes and two cuts, draws of 2 and 3 leave an empty third segment.
            std::size_t n = i == cuts ? rest : (rest == 0 ? 0 : pick(rng, static_cast<std::uint32_t>(rest + 1)));
            // Under an indefinite length the two zero octets still follow, so only the last
            // segment of a definite string can end the input.
            bool last = i == cuts && !indefinite && atEnd;
            appendTag(inner, 0, false, 4);
            writeLength(inner, n, rng, last);
            inner.insert(inner.end(), v.content.begin() + static_cast<long>(pos),
                         v.content.begin() + static_cast<long>(pos + n));
            pos += n;
        }
        appendTag(out, 0, true, 4);
        appendConstructedBody(out, inner, indefinite, rng, atEnd);
        return;
    }
    appendTag(out, v.cls, v.constructed, v.tag);
    if (!v.constructed) {
        writeLength(out, v.content.size(), rng, atEnd);
        out.insert(out.end(), v.content.begin(), v.content.end());
        return;
    }
    const bool indefinite = pick(rng, 2) == 0;
    Bytes inner;
    for (std::size_t i = 0; i < v.children.size(); ++i) {
        bool last = i + 1 == v.children.size();
        // The end of the input is passed down only through the last child of a definite parent,
        // for the same reason as with segments.
        encodeInto(inner, v.children[i], rng, style, atEnd && !indefinite && last);
    }
    appendConstructedBody(out, inner, indefinite, rng, atEnd);
}

}  // namespace

void appendTag(Bytes& out, std::uint8_t cls, bool constructed, std::uint32_t tag) {
    // cls holds the class already in place in the top two bits, such as 0x80; 0x20 marks a
    // constructed element.
    const std::uint8_t first = cls | (constructed ? 0x20 : 0);
    if (tag < 31) {
        out.push_back(first | static_cast<std::uint8_t>(tag));
        return;
    }
    out.push_back(first | 0x1F);
    Bytes septets;
    // Splits the tag into 7-bit groups, highest first. This would give nothing for 0, but only
    // tags from 31 up get here.
    for (std::uint32_t t = tag; t != 0; t >>= 7) septets.insert(septets.begin(), t & 0x7F);
    // The top bit says that another octet follows, so the last one goes without it. Tag 128
    // becomes 81 00.
    for (std::size_t i = 0; i + 1 < septets.size(); ++i) septets[i] |= 0x80;
    out.insert(out.end(), septets.begin(), septets.end());
}

void appendLength(Bytes& out, std::size_t length, int longFormExtra) {
    // With longFormExtra at 0 the shortest form is used, as DER requires. 1 asks for a plain long
    // form, and each step above that adds a zero octet.
    if (length < 128 && longFormExtra == 0) {
        out.push_back(static_cast<std::uint8_t>(length));
        return;
    }
    int octets = 0;
    for (std::size_t l = length; l != 0; l >>= 8) ++octets;
    // Long form, padded with leading zero octets up to four when asked.
    octets = std::min(4, std::max(octets, 1) + std::max(longFormExtra - 1, 0));
    // At least one octet is written even for length 0, giving 81 00. Without padding, 300 becomes
    // 82 01 2c. The length has to fit in four octets.
    out.push_back(static_cast<std::uint8_t>(0x80 | octets));
    for (int i = octets - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
}

// Depth counts from 1 and the root is always constructed, so a sample is never a lone primitive.
BerValue randomValue(std::mt19937& rng, const BerStyle& style) { return randomConstructed(rng, 1, style); }

std::string describe(const BerValue& v) {
    // The text is a Python tuple of class, constructed flag, tag and body, read by
    // ast.literal_eval. A SEQUENCE holding a NULL gives (0,1,16,[(0,0,5,''),]); Python accepts the
    // trailing comma.
    std::string s = "(" + std::to_string(v.cls) + "," + (v.constructed ? "1" : "0") + "," +
                    std::to_string(v.tag) + ",";
    if (v.constructed) {
        s += "[";
        for (const auto& c : v.children) s += describe(c) + ",";
        s += "]";
    } else {
        s += "'" + toHex(v.content) + "'";
    }
    return s + ")";
}

Bytes encodeBer(const BerValue& value, std::mt19937& rng, const BerStyle& style) {
    Bytes out;
    // The root starts as the end of the input, which encodeInto then narrows down element by
    // element.
    encodeInto(out, value, rng, style, true);
    return out;
}

DerResult berToDer(const Bytes& ber, Z_MEM* mem) {
    DerResult result;
    // An exact-size heap copy, so that any read past the input is caught by the sanitizer.
    auto input = std::make_unique<std::uint8_t[]>(ber.size() + (ber.empty() ? 1 : 0));
    std::copy(ber.begin(), ber.end(), input.get());
    Z_BER_NODES list;
    zi_ber_nodes_init(mem, &list, nullptr, 0, 0);
    result.parse = zi_ber_parse(&list, input.get(), static_cast<std::int32_t>(ber.size()), &result.consumed);
    // After a failed parse der stays empty and the caller judges the status; the list is still
    // freed below.
    if (result.parse == ZI_BER_OK) {
        std::int32_t total = -1;
        // This has to come before encoding: it converts the parsed list and yields the total that
        // sizes the buffer.
        EXPECT_EQ(zi_ber_nodes_to_der(&list, &total), ZI_BER_OK);
        auto out = std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(total) + 1);
        std::int32_t written = -1;
        // The limit is exactly the announced total, so a tree that needs even one byte more fails
        // here.
        EXPECT_EQ(zi_ber_encode_tree(&list.items[0], out.get(), &written, total), ZI_BER_OK);
        EXPECT_EQ(written, total);
        // written may still be -1 if encoding failed, and the expectations above do not stop the
        // function. The maximum keeps the range from running backwards.
        result.der.assign(out.get(), out.get() + std::max(written, 0));
    }
    zi_ber_nodes_free(&list);
    return result;
}

// Reads each line "description<TAB>ber hex", decodes the BER against a schema made from the
// description, checks that it holds the described value, and prints the DER and the number
// of bytes the value took.
const char* const kBerToDerPyasn1Script = R"(
import sys, ast
from pyasn1.type import univ, tag, namedtype
from pyasn1.codec.ber import decoder
from pyasn1.codec.der import encoder
CLS = {0: tag.tagClassUniversal, 64: tag.tagClassApplication, 128: tag.tagClassContext, 192: tag.tagClassPrivate}
def build(d):
    cls, cons, num, body = d
    if cons:
        parts = [build(c) for c in body]
        ts = univ.Sequence.tagSet.tagImplicitly(tag.Tag(CLS[cls], tag.tagFormatConstructed, num))
        types = namedtype.NamedTypes(*[namedtype.NamedType('f%d' % i, s) for i, (s, v) in enumerate(parts)])
        schema = univ.Sequence(componentType=types, tagSet=ts)
        value = schema.clone()
        for i, (s, v) in enumerate(parts):
            value.setComponentByPosition(i, v)
        return schema, value
    ts = univ.OctetString.tagSet.tagImplicitly(tag.Tag(CLS[cls], tag.tagFormatSimple, num))
    schema = univ.OctetString(tagSet=ts)
    return schema, schema.clone(bytes.fromhex(body))
# All input is read before anything is written, so neither pipe can fill up while the
# other side waits.
for line in sys.stdin.read().splitlines():
    desc, ber = line.split('\t')
    schema, value = build(ast.literal_eval(desc))
    ber = bytes.fromhex(ber)
    decoded, rest = decoder.decode(ber, asn1Spec=schema)
    der = encoder.encode(decoded)
    if der != encoder.encode(value):
        sys.exit('the BER input does not hold the described value: ' + desc)
    print(der.hex(), len(ber) - len(rest))
)";

}  // namespace zel::test
