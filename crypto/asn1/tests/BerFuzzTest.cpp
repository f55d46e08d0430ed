// Robustness: random and mutated BER never crash the reader or the DER writer, nor make
// them read or write outside their buffers (the sanitizer build watches every access),
// and whatever parses converts to DER that parses again to the same DER.

#include "asn1/ber.h"

#include "BerSamples.h"
#include "TestMem.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using namespace zel::test;

// Applies one to four edits in turn, each to the result of the one before, so damage can pile up.
// The data is taken by value and the caller's copy stays whole.
Bytes mutate(Bytes data, std::mt19937& rng) {
    const int edits = 1 + static_cast<int>(rng() % 4);
    for (int i = 0; i < edits; ++i) {
        // Guards the remainder against an empty vector, which earlier edits can produce; the cases
        // that need a byte test for emptiness again.
        const std::size_t at = data.empty() ? 0 : rng() % data.size();
        switch (rng() % 7) {
        case 0:
            if (!data.empty()) data[at] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
            break;
        case 1: {
            // Bytes that steer header parsing, such as 0x80 for an indefinite length or 0x85 for
            // five length octets, which the reader refuses. Random bytes alone would hit them less
            // often.
            static const std::uint8_t kSpecial[] = {0x00, 0x80, 0x81, 0x84, 0x85, 0xFF, 0x1F, 0x24, 0x30};
            if (!data.empty()) data[at] = kSpecial[rng() % sizeof kSpecial];
            break;
        }
        case 2: data.resize(at); break;
        case 3: data.insert(data.begin() + static_cast<long>(at), static_cast<std::uint8_t>(rng())); break;
        case 4:
            if (!data.empty()) data.erase(data.begin() + static_cast<long>(at));
            break;
        case 5: {
            // Repeats a run of up to eight bytes elsewhere. It is copied out first because
            // inserting a vector's own range into itself is not allowed.
            const std::size_t n = std::min<std::size_t>(data.size() - at, 1 + rng() % 8);
            Bytes slice(data.begin() + static_cast<long>(at), data.begin() + static_cast<long>(at + n));
            data.insert(data.begin() + static_cast<long>(rng() % (data.size() + 1)), slice.begin(), slice.end());
            break;
        }
        // Two zero bytes form an end-of-contents marker, which may close an indefinite element
        // early or be left over.
        default: data.push_back(0x00), data.push_back(0x00); break;
        }
    }
    return data;
}

Bytes randomInput(std::mt19937& rng) {
    // Mostly constructed starts, so that random bytes get past the first header.
    Bytes data(rng() % 48);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    static const std::uint8_t kStarts[] = {0x30, 0x24, 0xA0, 0x3F, 0x04};
    if (!data.empty() && rng() % 2) data[0] = kStarts[rng() % sizeof kStarts];
    // Makes the second byte an indefinite length in about a third of the inputs.
    if (data.size() > 1 && rng() % 3 == 0) data[1] = 0x80;
    return data;
}

TEST(BerFuzz, RandomAndMutatedInputsStayInBounds) {
    // A fixed seed gives the same number sequence on each run, so a failure can be repeated.
    std::mt19937 rng(1234567);
    TestMem mem;
    int parsed = 0;
    for (int iteration = 0; iteration < 4000; ++iteration) {
        Bytes input;
        // One input in four is random; the other three start as encoded values and are then
        // damaged, which gets them deeper into the parser.
        if (iteration % 4 == 0) {
            input = randomInput(rng);
        } else {
            BerStyle style;
            style.maxDepth = 3;
            input = mutate(encodeBer(randomValue(rng, style), rng, style), rng);
        }
        SCOPED_TRACE("input " + toHex(input));
        const auto length = static_cast<std::int32_t>(input.size());

        // A heap block of exactly the input's size, so that reading one byte too far leaves the
        // allocation and the sanitizer sees it. Empty input gets one byte, but the length passed
        // stays 0.
        auto exact = std::make_unique<std::uint8_t[]>(input.size() + (input.empty() ? 1 : 0));
        std::copy(input.begin(), input.end(), exact.get());
        std::int32_t measured = -1;
        if (zi_ber_count_elements(exact.get(), length, &measured) == ZI_BER_OK) {
            // The smallest element is one identifier octet and one length octet.
            ASSERT_GE(measured, 2);
            ASSERT_LE(measured, length);
        }
        Z_BER_NODE header;
        static_cast<void>(zi_ber_item_init(&header));
        if (zi_ber_read_header(&header, exact.get(), length) == ZI_BER_OK) {
            ASSERT_LE(header.headerLength, length);
        }

        DerResult first = berToDer(input, mem.get());
        ASSERT_NE(first.parse, kNotParsed);
        // Refusing damaged input is a correct outcome; only accepted input has DER to compare.
        if (first.parse != ZI_BER_OK) continue;
        ++parsed;
        ASSERT_LE(first.consumed, length);
        // DER parses again and stays as it is.
        DerResult second = berToDer(first.der, mem.get());
        ASSERT_EQ(second.parse, ZI_BER_OK) << "DER " << toHex(first.der);
        ASSERT_EQ(toHex(second.der), toHex(first.der));
        // The second parse must use up the whole output, so the writer left no stray bytes behind
        // the element.
        ASSERT_EQ(second.consumed, static_cast<std::int32_t>(first.der.size()));
    }
    // Without this the test could pass while nearly every input was refused at once.
    EXPECT_GT(parsed, 500);  // the mutations still reach the writer often
    // Also covers the refused inputs, whose partly built results must have been released.
    EXPECT_EQ(mem.liveBlocks(), 0u);
}

}  // namespace
