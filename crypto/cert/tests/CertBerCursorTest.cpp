// The BER cursor: a depth-first walk over a parsed value meets the elements `openssl asn1parse`
// lists, in its order, with its offsets, depths and lengths; moves that find no target leave
// the cursor where it was; nodes and copies taken at the cursor read what was parsed.

#include "CertFixture.h"

#include "cert/codec/cert_ber_cursor.h"
#include "z_err.h"

#include <fstream>
#include <regex>
#include <sstream>

namespace zel::test {
namespace {

ZEL::UniquePtr<Zi_BER_CURSOR> newCursor() {
    ZEL::UniquePtr<Zi_BER_CURSOR> cursor;
    EXPECT_EQ(zi_ber_cursor_new(nullptr, cursor.out()), 0);
    return cursor;
}

ZEL::UniquePtr<Zi_BER_NODE> newNode() {
    ZEL::UniquePtr<Zi_BER_NODE> node;
    EXPECT_EQ(zi_ber_node_new(nullptr, node.out()), 0);
    return node;
}

// One line of asn1parse: offset, depth, header length, content length (-1 for "inf") and form.
struct Seen {
    std::uint32_t offset;
    int depth;
    std::uint32_t headerLength;
    long length;
    bool constructed;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.offset << ":d=" << s.depth << " hl=" << s.headerLength << " l=" << s.length
               << (s.constructed ? " cons" : " prim");
}

std::vector<Seen> asn1parse(const Bytes& der) {
    TempDir dir;
    const auto file = dir.path() / "value.der";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(der.data()), std::streamsize(der.size()));
    const std::string text = runOpenssl({"asn1parse", "-inform", "DER", "-in", file.string()});
    const std::regex line(R"(^\s*(\d+):d=(\d+)\s+hl=(\d+)\s+l=\s*(\d+|inf)\s+(cons|prim):)");
    std::vector<Seen> out;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) {
        std::smatch m;
        if (!std::regex_search(l, m, line)) continue;
        out.push_back({static_cast<std::uint32_t>(std::stoul(m[1])), std::stoi(m[2]),
                       static_cast<std::uint32_t>(std::stoul(m[3])), m[4] == "inf" ? -1 : std::stol(m[4]),
                       m[5] == "cons"});
    }
    return out;
}

// Walks the current element and everything below it with the cursor's moves only.
void walk(Zi_BER_CURSOR* cursor, const std::uint8_t* base, int depth, std::vector<Seen>& out) {
    const ZEL::UniquePtr<Zi_BER_NODE> node = newNode();
    ASSERT_EQ(zi_ber_cursor_get_node(cursor, node.get()), 0);
    const Z_BER_NODE& n = node.get()->node;
    const bool indefinite = (n.identifier & ZI_BER_INDEFINITE) != 0;
    out.push_back({static_cast<std::uint32_t>(n.content - n.headerLength - base), depth, n.headerLength,
                   indefinite ? -1 : static_cast<long>(n.contentLength), (n.identifier & ZI_BER_CONSTRUCTED) != 0});
    std::int32_t children = 0;
    ASSERT_EQ(zi_ber_cursor_child_count(cursor, &children), 0);
    if (children == 0) return;
    ASSERT_EQ(zi_ber_cursor_down(cursor, 1), 0);
    for (std::int32_t i = 0; i < children; ++i) {
        walk(cursor, base, depth + 1, out);
        if (i + 1 < children) {
            ASSERT_EQ(zi_ber_cursor_next(cursor, 1), 0);
        }
    }
    EXPECT_EQ(zi_ber_cursor_next(cursor, 1), Z_ERR_BAD_VALUE) << "the last child has no next sibling";
    ASSERT_EQ(zi_ber_cursor_up(cursor, 1), 0);
}

// The toolkit set up, so the cursor finds the default memory.
class BerCursor : public CertTest {};

// Indefinite lengths nested in each other, end-of-contents markers included, then bytes that
// are not the value's.
const Bytes kIndefinite = {0x30, 0x80, 0x02, 0x01, 0x05, 0xA0, 0x80, 0x04, 0x02, 0xAB, 0xCD, 0x00, 0x00, 0x00, 0x00};

TEST_F(BerCursor, AWalkMeetsWhatAsn1parseListsForDerAndIndefiniteBer) {
    for (const Bytes& value : {fileBytes(vectorsRoot() / "x509/PKITS_data/certs/GoodCACert.crt"), kIndefinite}) {
        SCOPED_TRACE(value.size());
        Bytes withTrailer = value;
        withTrailer.push_back(0x05);  // not part of the value: the cursor stops before it
        const ZEL::UniquePtr<Zi_BER_CURSOR> holder = newCursor();
        std::uint32_t consumed = 0;
        ASSERT_EQ(zi_ber_cursor_decode(holder.get(), static_cast<std::uint32_t>(withTrailer.size()), withTrailer.data(),
                                       &consumed),
                  0);
        EXPECT_EQ(consumed, value.size());
        std::vector<Seen> ours;
        walk(holder.get(), withTrailer.data(), 0, ours);
        EXPECT_EQ(ours, asn1parse(value));
    }
}

TEST_F(BerCursor, MovesWithoutATargetLeaveTheCursorWhereItWas) {
    const ZEL::UniquePtr<Zi_BER_CURSOR> holder = newCursor();
    std::int32_t count = 0;
    EXPECT_EQ(zi_ber_cursor_child_count(holder.get(), &count), Z_ERR_BAD_DATA) << "nothing parsed yet";
    EXPECT_EQ(zi_ber_cursor_down(holder.get(), 1), Z_ERR_BAD_DATA);
    std::uint32_t consumed = 0;
    ASSERT_EQ(zi_ber_cursor_decode(holder.get(), std::uint32_t(kIndefinite.size()), kIndefinite.data(), &consumed), 0);

    // SEQUENCE { INTEGER, [0] { OCTET STRING, EOC }, EOC }: two steps along reach the [0];
    // three would run past the end and move nothing.
    ASSERT_EQ(zi_ber_cursor_down(holder.get(), 1), 0);
    EXPECT_EQ(zi_ber_cursor_next(holder.get(), 3), Z_ERR_BAD_VALUE);
    const ZEL::UniquePtr<Zi_BER_NODE> node = newNode();
    ASSERT_EQ(zi_ber_cursor_get_node(holder.get(), node.get()), 0);
    std::uint32_t value = 0;
    ASSERT_EQ(zi_ber_node_get_int(node.get(), &value), 0) << "still on the INTEGER";
    EXPECT_EQ(value, 5u);
    ASSERT_EQ(zi_ber_cursor_next(holder.get(), 1), 0);
    EXPECT_EQ(zi_ber_cursor_up(holder.get(), 2), Z_ERR_BAD_VALUE);
    ASSERT_EQ(zi_ber_cursor_get_node(holder.get(), node.get()), 0);
    std::uint8_t tagClass = 0;
    std::uint32_t number = 0;
    ASSERT_EQ(zi_ber_node_get_tag(node.get(), &tagClass, &number), 0);
    EXPECT_EQ(tagClass, 0x80);
    EXPECT_EQ(number, 0u);

    // The [0]'s whole encoding, end marker included; a short buffer is told the size.
    std::uint32_t length = 0;
    ASSERT_EQ(zi_ber_cursor_copy_tlv(holder.get(), 0, nullptr, &length), 0);
    EXPECT_EQ(length, 8u);
    Bytes copy(length - 1);
    EXPECT_EQ(zi_ber_cursor_copy_tlv(holder.get(), length - 1, copy.data(), &length), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_EQ(length, 8u);
    copy.resize(length);
    ASSERT_EQ(zi_ber_cursor_copy_tlv(holder.get(), length, copy.data(), &length), 0);
    EXPECT_EQ(copy, Bytes(kIndefinite.begin() + 5, kIndefinite.begin() + 13));

    ASSERT_EQ(zi_ber_cursor_reset(holder.get()), 0);
    EXPECT_EQ(zi_ber_cursor_copy_tlv(holder.get(), 0, nullptr, &length), Z_ERR_BAD_DATA) << "reset forgets the value";
    EXPECT_EQ(zi_ber_cursor_reset(nullptr), Z_ERR_NULL_ARG);
}

TEST_F(BerCursor, RefusedInputAndTheIntegerReadersLimits) {
    const ZEL::UniquePtr<Zi_BER_CURSOR> holder = newCursor();
    std::uint32_t consumed = 0;
    const Bytes cut = {0x30, 0x05, 0x02, 0x01};
    EXPECT_EQ(zi_ber_cursor_decode(holder.get(), std::uint32_t(cut.size()), cut.data(), &consumed), Z_ERR_FAILED);
    std::int32_t count = 0;
    EXPECT_EQ(zi_ber_cursor_child_count(holder.get(), &count), Z_ERR_BAD_DATA) << "a failed decode leaves nothing";

    struct Case {
        Bytes der;
        int status;
        std::uint32_t value;
    };
    const Case cases[] = {
        {{0x02, 0x00}, 0, 0},
        {{0x02, 0x04, 0xFF, 0xFF, 0xFF, 0xFE}, 0, 0xFFFFFFFEu},
        {{0x02, 0x05, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}, Z_ERR_BAD_RANGE, 0},
        {{0x0A, 0x01, 0x01}, Z_ERR_BAD_DATA, 0},  // ENUMERATED
        {{0x82, 0x01, 0x01}, Z_ERR_BAD_DATA, 0},  // [2] IMPLICIT
    };
    for (const Case& c : cases) {
        ASSERT_EQ(zi_ber_cursor_decode(holder.get(), std::uint32_t(c.der.size()), c.der.data(), &consumed), 0);
        const ZEL::UniquePtr<Zi_BER_NODE> node = newNode();
        ASSERT_EQ(zi_ber_cursor_get_node(holder.get(), node.get()), 0);
        std::uint32_t value = 0;
        EXPECT_EQ(zi_ber_node_get_int(node.get(), &value), c.status) << toHex(c.der);
        if (c.status == 0) {
            EXPECT_EQ(value, c.value) << toHex(c.der);
        }
    }
}

}  // namespace
}  // namespace zel::test
