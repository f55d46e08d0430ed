// BER to DER conversion checked against outside implementations: python3-pyasn1 decodes
// our random BER inputs and writes DER, the openssl command must accept every DER output,
// and OpenSSL's libcrypto joins nested OCTET STRING segments.

#include "asn1/ber.h"

#include "BerSamples.h"
#include "TestMem.h"
#include "harness/Bytes.h"
#include "harness/Process.h"

#include <gtest/gtest.h>
#include <openssl/asn1.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace zel::test;


struct Sample {
    // The generated tree travels with its encoding, because the oracle's answers arrive later and
    // are matched to the samples by position.
    BerValue value;
    Bytes ber;
    std::size_t trailing = 0;
};

TEST(BerToDer, RandomBerMatchesPyasn1AndOpensslAcceptsIt) {
    // The fixed seed repeats the same cases on each run, so a failing case can be reproduced.
    std::mt19937 rng(0x5EED);
    std::vector<Sample> samples;
    std::ostringstream lines;
    for (int i = 0; i < 160; ++i) {
        Sample s;
        s.value = randomValue(rng);
        s.ber = encodeBer(s.value, rng);
        // Bytes after the value are left for the caller.
        if (i % 4 == 3) {
            // Cases 3, 7, 11 and so on, 40 of the 160, get 1 to 5 random bytes that both the
            // oracle and the parser must leave out of the value's length.
            s.trailing = 1 + rng() % 5;
            for (std::size_t k = 0; k < s.trailing; ++k) s.ber.push_back(static_cast<std::uint8_t>(rng()));
        }
        lines << describe(s.value) << '\t' << toHex(s.ber) << '\n';
        samples.push_back(std::move(s));
    }
    // One Python process answers the whole batch in input order, which is why the loop below can
    // read one answer per sample without an index.
    std::istringstream expected(runPython(kBerToDerPyasn1Script, lines.str()));

    TestMem mem;
    int checked = 0;
    for (const Sample& s : samples) {
        std::string derHex;
        std::int32_t valueLength = 0;
        // A missing answer ends the test, since there would be nothing to compare this or any
        // later sample with.
        ASSERT_TRUE(expected >> derHex >> valueLength) << "pyasn1 gave no answer for case " << checked;
        SCOPED_TRACE("BER " + toHex(s.ber));
        DerResult ours = berToDer(s.ber, mem.get());
        ASSERT_EQ(ours.parse, ZI_BER_OK);
        EXPECT_EQ(toHex(ours.der), derHex);
        EXPECT_EQ(ours.consumed, valueLength);
        // The count function works without a node list and must arrive at the same length as the
        // parser. Starting at -1 means an output that was never set cannot match.
        std::int32_t measured = -1;
        EXPECT_EQ(zi_ber_count_elements(s.ber.data(), static_cast<std::int32_t>(s.ber.size()), &measured), ZI_BER_OK);
        EXPECT_EQ(measured, valueLength);
        runOpenssl({"asn1parse", "-inform", "DER"}, std::string(ours.der.begin(), ours.der.end()));
        ++checked;
    }
    EXPECT_EQ(checked, 160);
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

// OCTET STRING segments nested up to four deep, which OpenSSL joins as X.690 says.
Bytes nestedSegments(const Bytes& content, std::size_t from, std::size_t to, int depth, std::mt19937& rng) {
    Bytes out;
    // At depth 0 the range becomes one primitive segment, which ends the recursion. Higher up this
    // happens about one time in three, so branches differ in depth.
    if (depth == 0 || rng() % 3 == 0) {
        appendTag(out, 0, false, 4);
        // An empty segment keeps the short form. Others use either form: five bytes start with 04
        // 05 or 04 81 05.
        appendLength(out, to - from, to - from == 0 ? 0 : static_cast<int>(rng() % 2));
        out.insert(out.end(), content.begin() + static_cast<long>(from), content.begin() + static_cast<long>(to));
        return out;
    }
    Bytes inner;
    std::size_t pos = from;
    const std::size_t chunks = 1 + rng() % 3;
    for (std::size_t i = 0; i < chunks; ++i) {
        // The last chunk takes the rest, so no content is lost. Earlier ends may equal pos: with
        // 10 bytes, ends of 4, 4 and 10 give segments of 4, 0 and 6 bytes.
        std::size_t end = i + 1 == chunks ? to : pos + (rng() % (to - pos + 1));
        Bytes chunk = nestedSegments(content, pos, end, depth - 1, rng);
        inner.insert(inner.end(), chunk.begin(), chunk.end());
        pos = end;
    }
    appendTag(out, 0, true, 4);
    if (rng() % 2) {
        out.push_back(0x80);
        out.insert(out.end(), inner.begin(), inner.end());
        out.push_back(0), out.push_back(0);
    } else {
        appendLength(out, inner.size());
        out.insert(out.end(), inner.begin(), inner.end());
    }
    return out;
}

TEST(BerToDer, NestedOctetStringSegmentsJoinLikeOpenssl) {
    std::mt19937 rng(42);
    TestMem mem;
    for (int i = 0; i < 300; ++i) {
        Bytes content(rng() % 400);
        for (auto& b : content) b = static_cast<std::uint8_t>(rng());
        Bytes ber = nestedSegments(content, 0, content.size(), 4, rng);
        // Inside a SEQUENCE, so that nothing ends on a long-form empty segment.
        Bytes wrapped;
        appendTag(wrapped, 0, true, 16);
        // The extra 2 covers the NULL (05 00) appended after the string.
        appendLength(wrapped, ber.size() + 2);
        wrapped.insert(wrapped.end(), ber.begin(), ber.end());
        wrapped.push_back(0x05), wrapped.push_back(0x00);
        SCOPED_TRACE("BER " + toHex(wrapped));

        const unsigned char* p = ber.data();
        // OpenSSL gets the bare string without the SEQUENCE. It moves p forward, so p is a
        // separate pointer.
        ASN1_OCTET_STRING* theirs = d2i_ASN1_OCTET_STRING(nullptr, &p, static_cast<long>(ber.size()));
        ASSERT_NE(theirs, nullptr);
        unsigned char* der = nullptr;
        // With der null, i2d allocates the output itself, hence the OPENSSL_free below.
        int derLength = i2d_ASN1_OCTET_STRING(theirs, &der);
        ASSERT_GT(derLength, 0);
        Bytes expected;
        appendTag(expected, 0, true, 16);
        // The wrapper's length is worked out again from the DER size, because joining segments
        // drops their headers.
        appendLength(expected, static_cast<std::size_t>(derLength) + 2);
        expected.insert(expected.end(), der, der + derLength);
        expected.push_back(0x05), expected.push_back(0x00);
        OPENSSL_free(der);
        ASN1_OCTET_STRING_free(theirs);

        DerResult ours = berToDer(wrapped, mem.get());
        ASSERT_EQ(ours.parse, ZI_BER_OK);
        EXPECT_EQ(toHex(ours.der), toHex(expected));
    }
}

}  // namespace
