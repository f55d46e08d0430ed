// The identifier table and its conversions against outside encoders: every row's bytes as
// the openssl command and pyasn1 encode its dotted text, random arcs both ways, malformed
// input, and the name and display-name lookups.

#include "asn1/oid.h"
#include "z_alg.h"
#include "z_err.h"

#include "TestMem.h"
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

// The index is the row's position in the library's identifier table and the text is what that row
// must encode. Texts may repeat: rows 124 and 125 carry the same one.
struct Row {
    int index;
    const char* dotted;
};

// Every row with an encoding and the identifier it stands for.
const Row kRows[] = {
    {0, "0.0"},
    {1, "1.2.840.113549"},
    {2, "1.2.840.113549.1"},
    {3, "1.2.840.113549.2.2"},
    {4, "1.2.840.113549.2.5"},
    {5, "1.2.840.113549.3.4"},
    {6, "1.2.840.113549.1.1.1"},
    {7, "1.2.840.113549.1.1.2"},
    {8, "1.2.840.113549.1.1.4"},
    {9, "1.2.840.113549.2.4"},
    {11, "2.5"},
    {12, "2.5.4"},
    {13, "2.5.4.3"},
    {14, "2.5.4.6"},
    {15, "2.5.4.7"},
    {16, "2.5.4.8"},
    {17, "2.5.4.10"},
    {18, "2.5.4.11"},
    {19, "2.5.8.1.1"},
    {20, "1.2.840.113549.1.7"},
    {21, "1.2.840.113549.1.7.1"},
    {22, "1.2.840.113549.1.7.2"},
    {23, "1.2.840.113549.1.7.3"},
    {24, "1.2.840.113549.1.7.4"},
    {25, "1.2.840.113549.1.7.5"},
    {26, "1.2.840.113549.1.7.6"},
    {27, "1.2.840.113549.1.3"},
    {28, "1.2.840.113549.1.3.1"},
    {29, "1.3.14.3.2.6"},
    {30, "1.3.14.3.2.9"},
    {31, "1.3.14.3.2.7"},
    {32, "1.3.14.3.2.17"},
    {37, "1.2.840.113549.3.2"},
    {41, "1.3.14.3.2.18"},
    {42, "1.3.14.3.2.15"},
    {44, "1.2.840.113549.3.7"},
    {45, "1.3.14.3.2.8"},
    {47, "1.2.840.113549.1.9"},
    {48, "1.2.840.113549.1.9.1"},
    {49, "1.2.840.113549.1.9.2"},
    {50, "1.2.840.113549.1.9.3"},
    {51, "1.2.840.113549.1.9.4"},
    {52, "1.2.840.113549.1.9.5"},
    {53, "1.2.840.113549.1.9.6"},
    {54, "1.2.840.113549.1.9.7"},
    {55, "1.2.840.113549.1.9.8"},
    {56, "1.2.840.113549.1.9.9"},
    {57, "2.16.840.1.113730"},
    {58, "2.16.840.1.113730.1"},
    {59, "2.16.840.1.113730.2"},
    {64, "1.3.14.3.2.26"},
    {65, "1.2.840.113549.1.1.5"},
    {66, "1.3.14.3.2.13"},
    {67, "1.3.14.3.2.12"},
    {69, "1.2.840.113549.1.5.12"},
    {70, "1.3.14.3.2.27"},
    {71, "2.16.840.1.113730.1.1"},
    {72, "2.16.840.1.113730.1.2"},
    {73, "2.16.840.1.113730.1.3"},
    {74, "2.16.840.1.113730.1.4"},
    {75, "2.16.840.1.113730.1.7"},
    {76, "2.16.840.1.113730.1.8"},
    {77, "2.16.840.1.113730.1.12"},
    {78, "2.16.840.1.113730.1.13"},
    {79, "2.16.840.1.113730.2.5"},
    {81, "2.5.29"},
    {82, "2.5.29.14"},
    {83, "2.5.29.15"},
    {84, "2.5.29.16"},
    {85, "2.5.29.17"},
    {86, "2.5.29.18"},
    {87, "2.5.29.19"},
    {88, "2.5.29.20"},
    {89, "2.5.29.32"},
    {90, "2.5.29.35"},
    {95, "2.5.8.3.101"},
    {96, "2.5.8.3.100"},
    {99, "2.5.4.42"},
    {100, "2.5.4.4"},
    {101, "2.5.4.43"},
    {102, "2.5.4.45"},
    {103, "2.5.29.31"},
    {104, "1.3.14.3.2.3"},
    {105, "2.5.4.5"},
    {106, "2.5.4.12"},
    {107, "2.5.4.13"},
    {108, "1.2.840.113533.7.66.10"},
    {112, "1.2.840.113533.7.66.12"},
    {113, "1.2.840.10040.4.3"},
    {115, "1.3.14.3.2.29"},
    {116, "1.2.840.10040.4.1"},
    {117, "1.3.36.3.2.1"},
    {118, "1.2.840.113549.3.8"},
    {119, "1.3.36.3.3.1.2"},
    {120, "1.2.840.113549.3.9"},
    {124, "1.1.1.1.666"},
    {125, "1.1.1.1.666"},
    {126, "2.5.29.37"},
    {130, "1.2.840.113549.1.1.11"},
    {131, "1.2.840.113549.1.1.12"},
    {132, "1.2.840.113549.1.1.13"},
    {133, "1.2.840.113549.1.1.14"},
    {137, "1.3.6.1.4.1.311.10.3.3"},
    {139, "2.16.840.1.113730.4.1"},
    {140, "2.16.840.1.101.3.4.1"},
    {141, "2.16.840.1.101.3.4.1.1"},
    {142, "2.16.840.1.101.3.4.1.2"},
    {143, "2.16.840.1.101.3.4.1.3"},
    {144, "2.16.840.1.101.3.4.1.4"},
    {145, "2.16.840.1.101.3.4.1.21"},
    {146, "2.16.840.1.101.3.4.1.22"},
    {147, "2.16.840.1.101.3.4.1.23"},
    {148, "2.16.840.1.101.3.4.1.24"},
    {149, "2.16.840.1.101.3.4.1.41"},
    {150, "2.16.840.1.101.3.4.1.42"},
    {151, "2.16.840.1.101.3.4.1.43"},
    {152, "2.16.840.1.101.3.4.1.44"},
    {153, "1.2.840.113549.1.1.8"},
    {154, "1.2.840.113549.1.1.9"},
    {155, "1.2.840.113549.1.1.7"},
    {158, "1.2.840.113549.3.11.1"},
    {159, "1.2.840.113549.3.11.2"},
    {160, "1.2.840.113549.3.11.3"},
    {161, "1.2.840.113549.3.11.4"},
    {162, "2.16.840.1.101.3.4.2.1"},
    {163, "2.16.840.1.101.3.4.2.2"},
    {164, "2.16.840.1.101.3.4.2.3"},
    {165, "2.16.840.1.101.3.4.2.4"},
    {166, "2.5.4.9"},
    {167, "2.5.4.44"},
    {168, "2.5.4.46"},
    {169, "0.9.2342.19200300.100.1.1"},
    {170, "0.9.2342.19200300.100.1.25"},
    {171, "2.5.29.21"},
    {172, "2.5.29.23"},
    {173, "2.5.29.24"},
    {174, "2.5.29.27"},
    {175, "2.5.29.28"},
    {176, "2.5.29.29"},
    {177, "2.5.29.30"},
    {178, "1.2.840.10045.2.1"},
    {179, "1.2.840.10045.4.1"},
    {180, "1.3.6.1.5.5.7.3"},
    {181, "1.3.6.1.5.5.7.3.1"},
    {182, "1.3.6.1.5.5.7.3.2"},
    {183, "1.3.6.1.5.5.7.3.3"},
    {184, "1.3.6.1.5.5.7.3.4"},
    {185, "1.3.6.1.5.5.7.3.5"},
    {186, "1.3.6.1.5.5.7.3.6"},
    {187, "1.3.6.1.5.5.7.3.7"},
    {188, "1.3.6.1.5.5.7.3.8"},
    {189, "1.3.6.1.5.5.7.3.9"},
    {192, "1.3.101.1.4.1"},
    {193, "1.2.840.10045.4.1"},
    {194, "1.3.132.0.1"},
    {195, "1.3.132.0.3"},
    {196, "1.3.132.0.2"},
    {197, "1.2.643.2.2.4"},
    {204, "1.3.6.1.5.5.7.48.1.2"},
    {205, "1.3.6.1.5.5.7.48.1.3"},
    {206, "1.3.6.1.5.5.7.48.1.5"},
    {207, "1.3.6.1.5.5.7.48.1"},
    {208, "1.3.6.1.5.5.7.48.2"},
    {209, "1.3.6.1.5.5.7.1.1"},
    {210, "1.3.6.1.5.5.7.48.1.4"},
    {211, "1.2.840.113549.1.9.16.1.4"},
    {212, "1.2.840.113549.1.5"},
    {213, "1.2.840.113549.1.5.1"},
    {214, "1.2.840.113549.1.5.4"},
    {215, "1.2.840.113549.1.5.3"},
    {216, "1.2.840.113549.1.5.6"},
    {217, "1.2.840.113549.1.5.10"},
    {218, "1.2.840.113549.1.5.11"},
    {219, "1.2.840.113549.1.12"},
    {220, "1.2.840.113549.1.12.1"},
    {221, "1.2.840.113549.1.12.1.1"},
    {222, "1.2.840.113549.1.12.1.2"},
    {223, "1.2.840.113549.1.12.1.3"},
    {224, "1.2.840.113549.1.12.1.4"},
    {225, "1.2.840.113549.1.12.1.5"},
    {226, "1.2.840.113549.1.12.1.6"},
    {227, "1.2.840.113549.1.5.13"},
    {228, "1.2.840.10046.2.1"},
    {229, "1.2.840.10046.2.1"},
    {230, "2.16.840.1.101.3.4.1.5"},
    {231, "2.16.840.1.101.3.4.1.25"},
    {232, "2.16.840.1.101.3.4.1.45"},
    {233, "1.2.840.10045.4.3.1"},
    {234, "1.2.840.10045.4.3.2"},
    {235, "1.2.840.10045.4.3.3"},
    {236, "1.2.840.10045.4.3.4"},
    {237, "2.5.4.15"},
    {238, "1.3.6.1.4.1.311.60.2.1.1"},
    {239, "1.3.6.1.4.1.311.60.2.1.2"},
    {240, "1.3.6.1.4.1.311.60.2.1.3"},
    {241, "2.5.4.17"},
    {242, "1.2.840.113549.1.1.10"},
    {243, "1.3.6.1.5.5.8.1.2"},
    {244, "1.2.840.113549.1.2.7"},
    {246, "1.2.840.113549.1.2.9"},
    {247, "1.3.6.1.5.5.7.1.4"},
    {248, "2.5.29.55"},
    {249, "1.3.6.1.5.5.7.1.1"},
    {250, "2.5.29.56"},
    {251, "1.3.6.1.5.5.7.10.1"},
    {252, "1.3.6.1.5.5.7.10.2"},
    {253, "1.3.6.1.5.5.7.10.3"},
    {254, "1.3.6.1.5.5.7.10.4"},
    {255, "2.5.4.72"},
    {256, "2.5.1.5.55"},
    {257, "2.5.29.33"},
    {258, "2.5.29.36"},
    {259, "2.5.29.54"},
    {260, "1.3.132.1.12"},
    {261, "0.3.4401.5.3.1.9.1"},
    {262, "1.2.392.200011.61.1.1.1.2"},
    {263, "0.3.4401.5.3.1.9.4"},
    {264, "0.3.4401.5.3.1.9.3"},
    {265, "0.3.4401.5.3.1.9.21"},
    {266, "1.2.392.200011.61.1.1.1.3"},
    {267, "0.3.4401.5.3.1.9.24"},
    {268, "0.3.4401.5.3.1.9.23"},
    {269, "0.3.4401.5.3.1.9.41"},
    {270, "1.2.392.200011.61.1.1.1.4"},
    {271, "0.3.4401.5.3.1.9.44"},
    {272, "0.3.4401.5.3.1.9.43"},
    {273, "2.16.840.1.101.3.4.3.1"},
    {274, "2.16.840.1.101.3.4.3.2"},
    {275, "2.16.840.1.101.3.4.3.3"},
    {276, "2.16.840.1.101.3.4.3.4"},
    {277, "2.5.29.9"},
    {278, "2.5.29.46"},
};

// The content bytes of each element of a DER SEQUENCE OF OBJECT IDENTIFIER.
std::vector<Bytes> splitOids(const std::string& der) {
    // Reads one DER length and moves pos past it. A first byte below 0x80 is the length itself;
    // otherwise its low seven bits give the number of big-endian length bytes that follow, so 82
    // 01 F4 gives n = 2 and 0x01F4 = 500.
    auto readLength = [&](std::size_t& pos) {
        std::size_t length = static_cast<std::uint8_t>(der.at(pos++));
        if (length & 0x80) {
            const std::size_t n = length & 0x7F;
            length = 0;
            for (std::size_t i = 0; i < n; ++i) length = (length << 8) | static_cast<std::uint8_t>(der.at(pos++));
        }
        return length;
    };
    // Position 1 is just after the SEQUENCE tag. The outer length is read only to step over it;
    // the loop runs to the end of the data instead.
    std::size_t pos = 1;
    readLength(pos);
    std::vector<Bytes> out;
    while (pos < der.size()) {
        EXPECT_EQ(der.at(pos++), 0x06);
        const std::size_t length = readLength(pos);
        out.emplace_back(der.begin() + static_cast<std::ptrdiff_t>(pos), der.begin() + static_cast<std::ptrdiff_t>(pos + length));
        pos += length;
    }
    return out;
}

// The openssl command's encoding of each dotted text, in one run over a generated SEQUENCE.
std::vector<Bytes> opensslEncodings(const std::vector<std::string>& dotted) {
    TempDir dir;
    std::ostringstream conf;
    conf << "asn1 = SEQUENCE:oids\n[oids]\n";
    // The numbered names keep the entries distinct even when a text repeats, and the sequence
    // follows the entry order, so output i belongs to input i. The first row becomes f0 = OID:0.0.
    for (std::size_t i = 0; i < dotted.size(); ++i) conf << "f" << i << " = OID:" << dotted[i] << "\n";
    writeFile(dir / "oids.cnf", conf.str());
    runOpenssl({"asn1parse", "-genconf", (dir / "oids.cnf").string(), "-noout", "-out", (dir / "oids.der").string()});
    return splitOids(readFile(dir / "oids.der"));
}

// pyasn1's DER content bytes of each dotted text, one hex line each.
std::vector<Bytes> pyasn1Encodings(const std::vector<std::string>& dotted) {
    std::string input;
    // One text per line; the script answers with one line per input in the same order, which lets
    // callers pair results by index.
    for (const std::string& d : dotted) input += d + "\n";
    const std::string out = runPython(R"(
import sys
from pyasn1.type import univ
from pyasn1.codec.der import encoder
for line in sys.stdin.read().split():
    der = encoder.encode(univ.ObjectIdentifier(line))
    # one-octet tag and a short or long-form length
    n = der[1]
    start = 2 if n < 0x80 else 2 + (n & 0x7f)
    print(der[start:].hex())
)", input);
    std::vector<Bytes> result;
    // Each hex line already lacks the tag and length, because the script skips two bytes, or two
    // plus the count in the low seven bits for a long-form length. The rest can be compared
    // directly with the table's bytes.
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line)) result.push_back(fromHex(line));
    return result;
}

// Gives a row's encoding, or no bytes for a row that has none: the call succeeds there but hands
// back a null pointer. The null test keeps the length from being added to such a pointer.
Bytes tableBytes(int index) {
    const std::uint8_t* bytes = nullptr;
    std::int32_t length = -1;
    EXPECT_EQ(Z_OID_der_from_index(index, &bytes, &length), 0);
    return bytes == nullptr ? Bytes{} : Bytes(bytes, bytes + length);
}

// Turns a failure into text, so a comparison with the expected dotted form shows the error code in
// the test output. The buffer is ample: the longest random text below has 7 characters for the
// first two arcs and seven further arcs of at most 11 each, 84 in all.
std::string dottedOf(const Bytes& der) {
    char text[256];
    const int rc = Z_OID_to_string(der.data(), static_cast<std::int32_t>(der.size()), sizeof text, text);
    return rc == 0 ? std::string(text) : "error " + std::to_string(rc);
}

// All texts go through each outside encoder in one run, then row i is compared across the table,
// openssl and pyasn1. Decoding openssl's bytes closes the circle, so the library's encoding and
// decoding cannot share one mistake unnoticed.
TEST(OidTable, EveryRowEncodesItsIdentifierAsOpensslAndPyasn1Do) {
    std::vector<std::string> dotted;
    for (const Row& row : kRows) dotted.emplace_back(row.dotted);
    const std::vector<Bytes> openssl = opensslEncodings(dotted);
    const std::vector<Bytes> pyasn1 = pyasn1Encodings(dotted);
    // The sizes are fatal checks because the loop indexes all three lists with one i; a lost or
    // extra entry would pair the wrong rows.
    ASSERT_EQ(openssl.size(), dotted.size());
    ASSERT_EQ(pyasn1.size(), dotted.size());
    for (std::size_t i = 0; i < dotted.size(); ++i) {
        SCOPED_TRACE("row " + std::to_string(kRows[i].index) + " " + dotted[i]);
        EXPECT_EQ(toHex(tableBytes(kRows[i].index)), toHex(openssl[i]));
        EXPECT_EQ(toHex(openssl[i]), toHex(pyasn1[i]));
        EXPECT_EQ(dottedOf(openssl[i]), dotted[i]);
    }
}

// An identifier may sit in several rows, so the index found need not be the one asked with. It
// must be no higher, hold the same bytes, and have no equal row below it: the bytes of row 125
// must lead to row 124.
TEST(OidTable, LookupByBytesGivesTheLowestRowAndTheNameOfThatRow) {
    for (const Row& row : kRows) {
        const Bytes der = tableBytes(row.index);
        std::int32_t index = -1;
        ASSERT_EQ(Z_OID_index_from_der(der.data(), static_cast<std::int32_t>(der.size()), &index), 0);
        EXPECT_LE(index, row.index);
        EXPECT_EQ(toHex(tableBytes(index)), toHex(der));
        // Rows without an encoding yield an empty string here, which never equals the bytes of a
        // listed row.
        for (int lower = 0; lower < index; ++lower) EXPECT_NE(toHex(tableBytes(lower)), toHex(der)) << row.index;
        const char* name = nullptr;
        ASSERT_EQ(zi_oid_name_from_der(der.data(), static_cast<std::int32_t>(der.size()), &name), 0);
        // This compares pointers, not characters: the name has to be the very string that the
        // table row points to.
        EXPECT_EQ(name, zi_oid_table()[index].shortName);
    }
    // Rows that hold the same identifier twice.
    const Bytes dh = fromHex("2A8648CE3E0201");
    std::int32_t index = -1;
    // The bytes read as 2A for 1.2, 8648 for 840, CE3E for 78 x 128 + 62 = 10046, then 2 and 1.
    // Rows 228 and 229 both hold them, and the lower row is the answer.
    ASSERT_EQ(Z_OID_index_from_der(dh.data(), 7, &index), 0);
    EXPECT_EQ(index, Z_OID_DH_PUBLIC_NUMBER);
    // Here 86F70D is 6 x 16384 + 119 x 128 + 13 = 113549, seven bits per byte with the high bit
    // set on every byte but the last.
    const Bytes rsa = fromHex("2A864886F70D010101");
    ASSERT_EQ(Z_OID_index_from_der(rsa.data(), 9, &index), 0);
    EXPECT_EQ(index, Z_OID_RSA_ENCRYPTION);
    EXPECT_EQ(dottedOf(rsa), "1.2.840.113549.1.1.1");
    const Bytes undef = fromHex("00");
    ASSERT_EQ(Z_OID_index_from_der(undef.data(), 1, &index), 0);
    EXPECT_EQ(index, Z_OID_UNDEF);
    EXPECT_EQ(dottedOf(undef), "0.0");
}

TEST(OidTable, BadArgumentsAndUnknownBytes) {
    const Bytes der = fromHex("2A864886F70D010101");
    std::int32_t index = 0;
    const char* name = nullptr;
    EXPECT_EQ(Z_OID_index_from_der(nullptr, 9, &index), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_OID_index_from_der(der.data(), 9, nullptr), Z_ERR_NULL_ARG);
    // An empty encoding counts as malformed, which is told apart from bytes that no row holds.
    EXPECT_EQ(Z_OID_index_from_der(der.data(), 0, &index), Z_ERR_BAD_DATA);
    // Eight of the nine bytes spell 1.2.840.113549.1.1, a mere prefix of a row; a leading part is
    // not enough for a match.
    EXPECT_EQ(Z_OID_index_from_der(der.data(), 8, &index), Z_ERR_NOT_FOUND);
    EXPECT_EQ(Z_OID_index_from_der(der.data(), -1, &index), Z_ERR_NOT_FOUND);
    EXPECT_EQ(zi_oid_name_from_der(der.data(), 0, &name), Z_ERR_BAD_DATA);
    EXPECT_EQ(zi_oid_name_from_der(der.data(), 9, nullptr), Z_ERR_NULL_ARG);

    const std::uint8_t* bytes = der.data();
    std::int32_t length = -1;
    EXPECT_EQ(Z_OID_der_from_index(Z_OID_END, &bytes, &length), 0);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0);
    EXPECT_EQ(Z_OID_der_from_index(33, &bytes, &length), 0);  // a row without encoding
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(Z_OID_der_from_index(Z_OID_COUNT, &bytes, &length), Z_ERR_BAD_VALUE);
    EXPECT_EQ(Z_OID_der_from_index(-1, &bytes, &length), Z_ERR_BAD_VALUE);
    EXPECT_EQ(Z_OID_der_from_index(0, nullptr, &length), Z_ERR_NULL_ARG);
    EXPECT_EQ(Z_OID_der_from_index(0, &bytes, nullptr), Z_ERR_NULL_ARG);
}

TEST(OidTable, NameLookupIgnoresAsciiCaseAndNeedsTheExactLength) {
    struct Case {
        const char* name;
        int length;
        int rc;
        const char* hex;
    };
    // The length is passed apart from the name, since the name need not end there: 13 picks
    // rsaencryption out of a longer string, while 3 for CN takes in the terminator and matches
    // nothing.
    const Case cases[] = {
        {"cn", 2, 0, "550403"},
        {"CN", 3, Z_ERR_NOT_FOUND, ""},
        {"rsaencryptionXYZ", 13, 0, "2A864886F70D010101"},
        {"des-ede3", 8, 0, ""},  // a row without encoding
        {"dh", 2, 0, "2A8648CE3E0201"},
        {"nothing", 7, Z_ERR_NOT_FOUND, ""},
    };
    for (const Case& c : cases) {
        const std::uint8_t* bytes = nullptr;
        std::int32_t length = -1;
        ASSERT_EQ(zi_oid_from_name(c.name, c.length, &bytes, &length), c.rc) << c.name;
        if (c.rc == 0) {
            // Passing the expected hex through fromHex and toHex gives both sides the same letter
            // case.
            EXPECT_EQ(toHex(bytes == nullptr ? Bytes{} : Bytes(bytes, bytes + length)), toHex(fromHex(c.hex))) << c.name;
        }
    }
    const std::uint8_t* bytes = nullptr;
    std::int32_t length = 0;
    EXPECT_EQ(zi_oid_from_name(nullptr, 2, &bytes, &length), Z_ERR_NULL_ARG);
}

// Dotted text to bytes through the memory object; "error N" on failure.
std::string fromDotted(const std::string& text, TestMem& mem) {
    std::uint8_t* bytes = nullptr;
    std::int32_t length = -1;
    const int rc = zi_oid_from_dotted(text.data(), static_cast<std::int32_t>(text.size()), &bytes, &length, mem.get());
    if (rc != 0) {
        // A failed conversion must leave null and 0, so that no caller frees or reads a stale
        // result.
        EXPECT_EQ(bytes, nullptr);
        EXPECT_EQ(length, 0);
        return "error " + std::to_string(rc);
    }
    std::string hex = toHex(bytes, static_cast<std::size_t>(length));
    // The bytes belong to the caller on success and must go back to the memory object they came
    // from; the hex text was made first, while they were still valid.
    zi_mem_free(mem.get(), bytes);
    return hex;
}

TEST(OidDotted, EdgeCases) {
    TestMem mem;
    const std::string bad = "error " + std::to_string(Z_ERR_BAD_DATA);
    // Under 2 the second arc may exceed 39. The first value is 40 x 2 + 999 = 1079 = 8 x 128 + 55,
    // which gives 88 37, and the last arc adds 03.
    EXPECT_EQ(fromDotted("2.999.3", mem), "883703");
    EXPECT_EQ(fromDotted("3.1", mem), bad);
    // Under 0 and 1 the second arc stops at 39, since 1.40 would encode as 80, the same value as
    // 2.0.
    EXPECT_EQ(fromDotted("1.40", mem), bad);
    EXPECT_EQ(fromDotted("", mem), bad);
    EXPECT_EQ(fromDotted("1.2.840.113549.1.1.1", mem), "2a864886f70d010101");
    EXPECT_EQ(fromDotted("2.4294967295", mem), bad);        // 40 x 2 + arc overflows 32 bits
    // Further arcs may use all 32 bits, because nothing is added to them; the limit above concerns
    // just the first combined value. 32 bits need five groups, the top one holding four: 8F FF FF
    // FF 7F.
    EXPECT_EQ(fromDotted("1.2.4294967295", mem), "2a8fffffff7f");
    EXPECT_EQ(fromDotted("1", mem), "01");                  // the provisional first byte alone
    // Characters are not checked to be digits: ':' counts as ten.
    EXPECT_EQ(fromDotted("1.2.:", mem), "2a0a");
    EXPECT_EQ(mem.liveBlocks(), 0u);
    // Without a memory object there is nothing to allocate from, nor for the caller to free with.
    std::uint8_t* bytes = reinterpret_cast<std::uint8_t*>(&mem);
    // Neither output starts at null or zero, so the checks below prove that the call clears both.
    std::int32_t length = -1;
    EXPECT_EQ(zi_oid_from_dotted("1.2.3", 5, &bytes, &length, nullptr), Z_ERR_NO_MEMORY_ALLOCATOR);
    EXPECT_EQ(bytes, nullptr);
    EXPECT_EQ(length, 0);
    mem.failFrom(0);
    EXPECT_NE(fromDotted("1.2.3", mem), "2a03");
    mem.neverFail();

    // The size is the buffer length handed to the call, terminator included; the text is compared
    // only when rc is 0.
    struct Case {
        const char* hex;
        int size;
        int rc;
        const char* text;
    };
    // A set high bit means another byte follows, so an encoding that ends on one is cut short. In
    // the 63-bit case the 80 adds a zero group and the next eight bytes hold 56 ones; 2^56 - 1
    // less the 80 for arc 2 leaves 72057594037927855. The text 1.2.3 needs five characters plus a
    // terminator, so 6 fits and 5 does not.
    const Case cases[] = {
        {"81", 64, Z_ERR_BAD_DATA, ""},                      // the last byte asks for more
        {"2A864886", 64, Z_ERR_BAD_DATA, ""},
        {"FFFFFFFFFFFFFFFFFF7F", 64, Z_ERR_BAD_DATA, ""},   // 70 bits
        {"80FFFFFFFFFFFFFF7F", 64, 0, "2.72057594037927855"},  // 63 bits fit
        {"2A03", 6, 0, "1.2.3"},
        {"2A03", 5, Z_ERR_BUFFER_TOO_SMALL, ""},
        {"883703", 64, 0, "2.999.3"},
        {"00", 64, 0, "0.0"},
    };
    for (const Case& c : cases) {
        const Bytes der = fromHex(c.hex);
        char text[64] = {};
        ASSERT_EQ(Z_OID_to_string(der.data(), static_cast<std::int32_t>(der.size()), c.size, text), c.rc) << c.hex;
        if (c.rc == 0) {
            EXPECT_STREQ(text, c.text);
        }
    }
    char text[8];
    EXPECT_EQ(Z_OID_to_string(fromHex("2A").data(), 0, 8, text), Z_ERR_BAD_DATA);
}

TEST(OidDotted, RandomArcsRoundTripAndMatchPyasn1) {
    std::mt19937 rng(0x01D5);
    std::vector<std::string> texts;
    for (int i = 0; i < 400; ++i) {
        const unsigned first = rng() % 3;
        // Second arcs stay below 40 under 0 and 1, where a larger one is refused. Under 2, odd
        // rounds stay below 200 and even ones reach up to 99999, so the first value, 80 + arc,
        // takes one to three bytes.
        unsigned second = first < 2 ? rng() % 40 : (i % 2 ? rng() % 200 : rng() % 100000);
        std::string text = std::to_string(first) + "." + std::to_string(second);
        const int more = static_cast<int>(rng() % 8);
        for (int k = 0; k < more; ++k) {
            // Arcs 0, 3 and 6 span the full 32 bits. The others are below a random power of two
            // from 1 to 2^23, so short encodings and zero come up too.
            const std::uint32_t arc = k % 3 == 0 ? rng() : rng() % (1u << (rng() % 24));
            text += "." + std::to_string(arc);
        }
        texts.push_back(text);
    }
    const std::vector<Bytes> expected = pyasn1Encodings(texts);
    ASSERT_EQ(expected.size(), texts.size());
    TestMem mem;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        SCOPED_TRACE(texts[i]);
        EXPECT_EQ(fromDotted(texts[i], mem), toHex(expected[i]));
        EXPECT_EQ(dottedOf(expected[i]), texts[i]);
    }
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

// The size counts the terminator. SHA256 needs 7; with 6 the call reports the shortage but still
// leaves SHA25 and a terminator in the buffer.
TEST(OidNames, DisplayNamesAreCutToTheBuffer) {
    char buffer[64];
    EXPECT_EQ(zi_digest_alg_to_string(Z_OID_SHA256, 6, buffer), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(buffer, "SHA25");
    EXPECT_EQ(zi_digest_alg_to_string(Z_OID_SHA256, 7, buffer), 0);
    EXPECT_STREQ(buffer, "SHA256");
    EXPECT_EQ(zi_digest_alg_to_string(Z_OID_SHA256, 0, buffer), Z_ERR_BUFFER_TOO_SMALL);
    // Signature identifiers are refused by the digest call, and digest identifiers by the
    // signature call below.
    EXPECT_EQ(zi_digest_alg_to_string(Z_OID_RSA_SHA1, 64, buffer), Z_ERR_BAD_VALUE);
    EXPECT_EQ(zi_digest_alg_to_string(Z_OID_SHA1, 64, nullptr), Z_ERR_NULL_ARG);
    EXPECT_EQ(zi_sigalg_to_string(Z_OID_ECDSA_SHA256, 64, buffer), 0);
    EXPECT_STREQ(buffer, "SHA-256 with ECDSA Encryption");
    EXPECT_EQ(zi_sigalg_to_string(Z_ALG_SHA1_RSA_PSS, 64, buffer), 0);
    EXPECT_STREQ(buffer, "SHA1 with RSA PSS Encryption");
    EXPECT_EQ(zi_sigalg_to_string(Z_OID_SHA256, 64, buffer), Z_ERR_BAD_VALUE);
    // Five bytes hold the first four characters, SHA1, of a longer name and the terminator.
    EXPECT_EQ(zi_sigalg_to_string(Z_OID_RSA_SHA1, 5, buffer), Z_ERR_BUFFER_TOO_SMALL);
    EXPECT_STREQ(buffer, "SHA1");
}

}  // namespace
