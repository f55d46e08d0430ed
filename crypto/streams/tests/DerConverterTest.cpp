// "OP DER converter": BER read through it comes out as DER, as pyasn1 writes it, over a next
// stream that hands out a few bytes at a time and sometimes asks for a retry; and the state
// names of the structure filters.

#include "streams/bio_filters.h"

#include "BerSamples.h"
#include "TestStreams.h"
#include "harness/Process.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

namespace {

using namespace zel::test;

// Filled through the user pointer of the state callback, in the order in which the converter
// reports its states.
struct StateLog {
    std::vector<std::pair<int, int>> calls;  // state code, result
};

int logState(Z_BIO*, std::int32_t type, std::int32_t state, std::int32_t result, std::int32_t, void* user) {
    EXPECT_EQ(type, Z_BIO_TYPE_TEMPLATE);
    static_cast<StateLog*>(user)->calls.emplace_back(state, result);
    return 1;
}

// Everything the converter hands out, reading `piece` bytes at a time.
Bytes convert(const Bytes& ber, std::size_t chunk, bool stall, std::size_t piece, StateLog* log = nullptr) {
    // Lives on this frame and is used by the lower stream, so both streams are released before the
    // function returns.
    SourceState source{ber, 0, chunk, stall};
    Z_BIO* below = newSource(&source);
    Z_BIO* converter = Z_BIO_new(zi_bio_der_converter_method(), testMemory());
    EXPECT_NE(converter, nullptr);
    ZI_BIO_FILTER_INIT init{nullptr, 7, nullptr};
    EXPECT_EQ(Z_BIO_ctrl(converter, Z_BIO_CTRL_FILTER_INIT, 0, &init), 1);
    if (log != nullptr) {
        ZI_BIO_STATE_CALLBACK callback{logState, log};
        EXPECT_EQ(Z_BIO_ctrl(converter, ZI_BIO_CTRL_SET_STATE_CALLBACK, 0, &callback), 1);
        // Reads the setting back to check that the user pointer was kept.
        ZI_BIO_STATE_CALLBACK back{};
        EXPECT_EQ(Z_BIO_ctrl(converter, ZI_BIO_CTRL_GET_STATE_CALLBACK, 0, &back), 1);
        EXPECT_EQ(back.user, log);
    }
    chain(converter, below);
    Bytes out;
    std::vector<std::uint8_t> buffer(piece);
    // The bound ends the test if the converter keeps asking for retries.
    for (int calls = 0; calls < 100000; ++calls) {
        const int n = Z_BIO_read(converter, buffer.data(), static_cast<std::int32_t>(piece));
        if (n == 0) break;
        if (n < 0) {
            // A negative answer is acceptable only together with a retry request; the same read is
            // then simply made again.
            if (Z_BIO_should_retry(converter) == 0) {
                ADD_FAILURE() << "failed without asking for a retry";
                break;
            }
            continue;
        }
        out.insert(out.end(), buffer.begin(), buffer.begin() + n);
    }
    Z_BIO_free(converter);
    Z_BIO_free(below);
    return out;
}

TEST(DerConverter, HandsOutTheDerOfWhatTheNextStreamHolds) {
    StateLog log;
    // The input is a constructed octet string of indefinite length (24 80) holding one piece, 04
    // 01 41, and closed by 00 00. DER wants the primitive form with a definite length, which is 04
    // 01 41.
    EXPECT_EQ(toHex(convert(fromHex("24800401410000"), 3, false, 16, &log)), "040141");
    ASSERT_FALSE(log.calls.empty());
    EXPECT_EQ(log.calls.front(), std::make_pair(0x28, 1));  // buffering, in a read
    EXPECT_EQ(log.calls.back().first, 0x29);                 // converted
    // The same input one byte at a time on both sides, with stalls, has to give the same bytes.
    EXPECT_EQ(toHex(convert(fromHex("24800401410000"), 1, true, 1)), "040141");
}

TEST(DerConverter, RandomIndefiniteBerComesOutAsPyasn1sDer) {
    // A fixed seed makes a failing value come up again on the next run.
    std::mt19937 rng(0xC0DE);
    std::vector<Bytes> inputs;
    std::ostringstream lines;
    for (int i = 0; i < 60; ++i) {
        // Value and encoding draw from the same generator, so changing the order or number of
        // draws changes all later inputs.
        BerValue value = randomValue(rng);
        Bytes ber = encodeBer(value, rng);
        lines << describe(value) << '\t' << toHex(ber) << '\n';
        inputs.push_back(std::move(ber));
    }
    // The script runs once for all sixty lines, and its answers are read back in the order of the
    // inputs.
    std::istringstream expected(runPython(kBerToDerPyasn1Script, lines.str()));
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        std::string der;
        std::int32_t used = 0;
        // Fails as soon as an answer is missing, so an incomplete script output is not compared as
        // an empty string.
        ASSERT_TRUE(expected >> der >> used);
        // Input pieces run from 1 to 17 bytes, output pieces from 1 to 7, and every third input
        // stalls. Input 18, for example, comes in pieces of 2, stalls, and is read 5 bytes at a
        // time.
        const std::size_t chunk = 1 + i % 17;
        EXPECT_EQ(toHex(convert(inputs[i], chunk, i % 3 == 0, 1 + i % 7)), der) << toHex(inputs[i]);
    }
}

TEST(DerConverter, BadInputAndMissingPartsFail) {
    Z_BIO* converter = Z_BIO_new(zi_bio_der_converter_method(), testMemory());
    std::uint8_t buffer[4];
    // Missing initialisation gives -2, while the initialised converter without a next stream gives
    // -1 below.
    EXPECT_EQ(Z_BIO_read(converter, buffer, 4), -2);  // not initialised yet
    ZI_BIO_FILTER_INIT init{nullptr, 0, nullptr};
    ASSERT_EQ(Z_BIO_ctrl(converter, Z_BIO_CTRL_FILTER_INIT, 0, &init), 1);
    EXPECT_EQ(Z_BIO_read(converter, buffer, 4), -1);  // no next stream
    Z_BIO_free(converter);
    // 04 is an octet string and 81 ff announces 255 bytes of content, but only one follows.
    SourceState source{fromHex("0481ff00"), 0, 4, false};  // a length past the end
    Z_BIO* below = newSource(&source);
    converter = Z_BIO_new(zi_bio_der_converter_method(), testMemory());
    ASSERT_EQ(Z_BIO_ctrl(converter, Z_BIO_CTRL_FILTER_INIT, 0, &init), 1);
    chain(converter, below);
    int n = 0;
    // Goes on only while the converter asks for a retry, ten times at most. The checks after it
    // need the final -1 to come without such a request.
    for (int i = 0; i < 10 && (n = Z_BIO_read(converter, buffer, 4)) == -1 && Z_BIO_should_retry(converter); ++i) {
    }
    EXPECT_EQ(n, -1);
    EXPECT_EQ(Z_BIO_should_retry(converter), 0);
    Z_BIO_free(converter);
    Z_BIO_free(below);
}

TEST(StructureFilterStates, NamesAreCutAndReportWhetherTheyFit) {
    struct Case {
        int state;
        int size;
        bool converter;
        const char* text;
        int result;
    };
    // The low five bits pick the name and the upper ones the operation: 0x20 read, 0x40 write,
    // 0x80 ctrl. So 0x49 is READ_CONTENT in a write. The result is 1 only when name and operation
    // both fit: size 14 holds the 13 characters of DER_CONVERTED and the terminator, but not "
    // (read)". A state without an operation gives its name and 0.
    const Case cases[] = {
        {0x49, 64, false, "READ_CONTENT (write)", 1},
        {0x88, 8, false, "READ_HE", 0},
        {0x00, 64, false, "INIT", 0},
        {0x12, 64, false, "WRITE_TRAILER", 0},
        {0x30, 64, false, "WRITE_HEADER (read)", 1},
        {0x8A, 64, false, "READ_TRAILER (ctrl)", 1},
        {0x2B, 64, false, "", 0},  // no such state
        {0x49, 1, false, "", 0},
        {0x28, 64, true, "DER_BUFFERING (read)", 1},
        {0x29, 14, true, "DER_CONVERTED", 0},
        {0x49, 64, true, "", 0},   // the converter names read states only
        {0x30, 64, true, "", 0},
    };
    for (const Case& c : cases) {
        // Zeroed, so a case that writes nothing compares as an empty string.
        char buffer[64] = {};
        const int result = c.converter ? zi_bio_der_state_name(c.state, c.size, buffer)
                                       : zi_bio_state_name(c.state, c.size, buffer);
        EXPECT_EQ(result, c.result) << c.state;
        EXPECT_STREQ(buffer, c.text) << c.state;
    }
    Z_BIO* converter = Z_BIO_new(zi_bio_der_converter_method(), testMemory());
    ZI_BIO_FILTER_INIT init{nullptr, 0, nullptr};
    ASSERT_EQ(Z_BIO_ctrl(converter, Z_BIO_CTRL_FILTER_INIT, 0, &init), 1);
    char text[32] = {};
    ZI_BIO_STATE_NAME_BUFFER name{sizeof text, text};
    // The same names are reached through ctrl, with the state as the number and the buffer with
    // its size as the argument.
    EXPECT_EQ(Z_BIO_ctrl(converter, ZI_BIO_CTRL_STATE_NAME, 0x29, &name), 1);
    EXPECT_STREQ(text, "DER_CONVERTED (read)");
    Z_BIO_free(converter);
}

}  // namespace
