// Tokens: the seed kept masked and read back padded, the slots that forward to the
// attributes, and the copy of a plug-in's import data.

#include "engine/tokens/SeedTransport.h"
#include "engine/tokens/EncryptorException.h"
#include "engine/tokens/Token.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace ZEL::Tavolix;

namespace {

// Passes the length explicitly, so seeds may contain zero bytes and an empty vector gives a length
// of zero.
ZtpBytes bytes(const std::vector<unsigned char>& v) { return ZtpBytes(v.data(), static_cast<unsigned>(v.size())); }

// Null data becomes an empty vector, so a seed that was never set and one of length zero compare
// equal here.
std::vector<unsigned char> vec(const ZtpBytes& s) {
    return s.data() == nullptr ? std::vector<unsigned char>() : std::vector<unsigned char>(s.data(), s.data() + s.length());
}

// A plug-in's import data with fixed answers. The algorithm and the seed are what the import test
// follows into the token; many of the other answers are simply empty or zero.
class ImportSource : public ZelTokenImportData {
public:
    ZtpBytes serialNumber() const override { return ZtpBytes(reinterpret_cast<const unsigned char*>("42"), 2); }
    int interval() const override { return 60; }
    int digits() const override { return 8; }
    bool pinRequired() const override { return false; }
    ZtpBytes url() const override { return {}; }
    ZtpBytes userId() const override { return {}; }
    ZtpBytes firstName() const override { return {}; }
    ZtpBytes lastName() const override { return {}; }
    ZtpBytes label() const override { return {}; }
    ZtpCompactDate deathDate() const override { return {}; }
    // The first flag alone is set; the import test expects it to arrive in the attributes as
    // algorithm type 1.
    OtpAlgorithmType algorithm() const override { return {true, false, false, false}; }
    std::int32_t eventCount() const override { return 0; }
    bool fobStyle() const override { return false; }
    ZtpBytes iconData() const override { return {}; }
    int iconType() const override { return 0; }
    ZtpCompactDate birthDate() const override { return {}; }
    ZtpBytes extendedAttributes() const override { return {}; }
    // Twenty bytes are no multiple of sixteen, so the imported seed must come back with twelve
    // zero bytes added.
    ZtpBytes seed() const override { return bytes(std::vector<unsigned char>(20, 0x5C)); }
};

}  // namespace

// Pins down that the original length is not restored on reading: a caller gets the seed with its
// zero padding.
TEST(Token, SeedComesBackPaddedToSixteenBytes) {
    struct Case {
        std::size_t length;
        std::size_t stored;
    };
    // Lengths round up to the next multiple of sixteen: 16 stays 16, 17 becomes 32, and an empty
    // seed stays empty rather than growing to one block.
    const Case cases[] = {{0, 0}, {1, 16}, {8, 16}, {16, 16}, {17, 32}, {20, 32}};
    for (const Case& c : cases) {
        std::vector<unsigned char> seed(c.length);
        // Each byte differs from its neighbours and none is zero (0xA0 up to 0xB3 for 20 bytes),
        // so swapped bytes or padding that starts too early would be noticed.
        for (std::size_t i = 0; i < c.length; ++i) seed[i] = static_cast<unsigned char>(0xA0 + i);
        Token token;
        token.setSeed(bytes(seed));
        std::vector<unsigned char> back = vec(token.seed());
        std::vector<unsigned char> expected = seed;
        expected.resize(c.stored, 0);
        EXPECT_EQ(back, expected) << c.length;
        // Reading must not change what is stored; a second read has to unmask the same bytes
        // again.
        EXPECT_EQ(vec(token.seed()), expected) << "read twice " << c.length;
    }
}

// The second seed is shorter than the first, so bytes 8 to 15 must be zero and not the ones left
// from the first seed.
TEST(Token, ReplacingTheSeed) {
    Token token;
    token.setSeed(bytes(std::vector<unsigned char>(16, 1)));
    token.setSeed(bytes(std::vector<unsigned char>(8, 2)));
    std::vector<unsigned char> expected(8, 2);
    expected.resize(16, 0);
    EXPECT_EQ(vec(token.seed()), expected);
}

// The token's getters must answer from whichever attributes object is attached at that moment,
// including none at all.
TEST(Token, SlotsForwardToTheAttributes) {
    Token token;
    auto attributes = std::make_shared<TokenAttributes>();
    attributes->setDigits(6);
    attributes->setInterval(30);
    attributes->setEventCount(9);
    attributes->setAlgorithmType(3);
    token.setAttributes(attributes);
    EXPECT_EQ(token.digits(), 6);
    EXPECT_EQ(token.interval(), 30);
    EXPECT_EQ(token.eventCount(), 9);
    EXPECT_TRUE(token.algorithm().aesEventBased);
    // Compares the shared pointers, so this requires the very object that was set and not an equal
    // copy.
    EXPECT_EQ(token.attributes(), attributes);
    token.setAttributes(nullptr);
    EXPECT_EQ(token.attributes(), nullptr);
    EXPECT_EQ(token.digits(), 0);  // no attributes: empty answers, no crash
    EXPECT_EQ(token.serialNumber().data(), nullptr);
}

TEST(Token, NewTokenHasEmptyAttributesAndNoChecksum) {
    Token token;
    // Stops the test here on failure, since a new token must own an attributes object even before
    // setAttributes is called.
    ASSERT_NE(token.attributes(), nullptr);
    EXPECT_FALSE(token.hasCryptoChecksum());
    EXPECT_EQ(token.cryptoChecksum().data(), nullptr);
    EXPECT_EQ(token.seed().data(), nullptr);
}

// Checks the path from a plug-in's import data to a token of the engine's own, with the seed
// passing through the same padding as setSeed.
TEST(Token, FromImportDataCopiesAttributesAndSeed) {
    ImportSource source;
    auto token = Token::fromImportData(source);
    EXPECT_FALSE(token->hasCryptoChecksum());
    EXPECT_EQ(token->attributes()->algorithmType(), 1);
    // ImportSource supplies neither this flag nor the form factor below, so both values come from
    // the engine's side of the import.
    EXPECT_TRUE(token->attributes()->timeDerivedSeed());
    EXPECT_EQ(token->attributes()->formFactor(), 536870912);
    std::vector<unsigned char> expected(20, 0x5C);
    expected.resize(32, 0);
    EXPECT_EQ(vec(token->seed()), expected);
}

// Written as try and catch because the message is checked as well as the type; an exception of
// another type would escape the handler and fail the test. An empty key has to end in the same
// exception type.
TEST(SeedTransport, AKeyThatIsNoRsaKeyThrowsEncryptionError) {
    ZtpBytes key = bytes({0x30, 0x03, 0x02, 0x01, 0x00});
    ZtpBytes seed = bytes(std::vector<unsigned char>(16, 7));
    try {
        encryptSeedForTransport(key, seed);
        FAIL() << "no exception";
    } catch (const EncryptorException& e) {
        EXPECT_STREQ(e.what(), "Encryption Error");
    }
    EXPECT_THROW(encryptSeedForTransport(ZtpBytes(), seed), EncryptorException);
}
