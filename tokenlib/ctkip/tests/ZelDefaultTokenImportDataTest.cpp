// The token a CT-KIP exchange produces: every attribute copied from its source in a fixed
// order, fresh copies handed out, the seed kept in the interface's string and wiped with
// every other string when the token goes.

#include "ctkip/ZelDefaultTokenImportData.h"

#include "CountingAllocator.h"

#include "engine/tokens/Token.h"
#include "plugin/ZtpQString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace ZEL::Tavolix;
using zel::test::allocationCounts;
using zel::test::CountingAllocatorScope;

// Builds a ZelDefaultTokenImportData from a recording Source and a seed, and checks what the token
// took over and how it holds it. SourceValues sets the answers; Source gives them out and notes
// each question, so that one test can compare the order. The token's getters are then read through
// textOf, which undoes what this helper does. One test counts string buffers through the allocator
// scope, and the last passes the token on to Token::fromImportData.
ZtpBytes bytes(const std::string& text) {
    return ZtpBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
}
std::string textOf(const ZtpBytes& s) {
    return s.data() == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s.data()), s.length());
}
// Takes a literal of exactly eight characters and its terminator; another length does not compile.
// The copy is as long as the date's own array, so the terminator is left behind.
ZtpCompactDate dateOf(const char (&text)[9]) {
    ZtpCompactDate date;
    std::memcpy(date.text, text, sizeof date.text);
    return date;
}

// Token data whose every answer is set by the test, recording the order it was asked in.
struct SourceValues {
    std::string serial, url, userId, firstName, lastName, label, iconData, extended;
    int interval = 0, digits = 0, iconType = 0;
    std::int32_t eventCount = 0;
    bool pinRequired = false, fobStyle = false;
    ZtpCompactDate birth, death;
    OtpAlgorithmType algorithm;
};

class Source final : public ZelTokenData {
public:
    explicit Source(SourceValues values) : v(std::move(values)) {}
    // The comma operator notes the question first and then yields the answer; the other getters do
    // the same.
    ZtpBytes serialNumber() const override { return ask("serialNumber"), bytes(v.serial); }
    int interval() const override { return ask("interval"), v.interval; }
    int digits() const override { return ask("digits"), v.digits; }
    bool pinRequired() const override { return ask("pinRequired"), v.pinRequired; }
    ZtpBytes url() const override { return ask("url"), bytes(v.url); }
    ZtpBytes userId() const override { return ask("userId"), bytes(v.userId); }
    ZtpBytes firstName() const override { return ask("firstName"), bytes(v.firstName); }
    ZtpBytes lastName() const override { return ask("lastName"), bytes(v.lastName); }
    ZtpBytes label() const override { return ask("label"), bytes(v.label); }
    ZtpCompactDate deathDate() const override { return ask("deathDate"), v.death; }
    OtpAlgorithmType algorithm() const override { return ask("algorithm"), v.algorithm; }
    std::int32_t eventCount() const override { return ask("eventCount"), v.eventCount; }
    bool fobStyle() const override { return ask("fobStyle"), v.fobStyle; }
    ZtpBytes iconData() const override { return ask("iconData"), bytes(v.iconData); }
    int iconType() const override { return ask("iconType"), v.iconType; }
    ZtpCompactDate birthDate() const override { return ask("birthDate"), v.birth; }
    ZtpBytes extendedAttributes() const override { return ask("extendedAttributes"), bytes(v.extended); }

    // Mutable because the interface's getters are const and each of them adds to this list.
    mutable std::vector<std::string> asked;

private:
    void ask(const char* what) const { asked.emplace_back(what); }
    SourceValues v;
};

// The eight strings differ from each other, as do the four numbers and the two dates, so an
// attribute copied into the wrong slot shows up.
SourceValues fullValues() {
    SourceValues v;
    v.serial = "000123456789";
    v.url = "https://ctkip.example/";
    v.userId = "ada";
    v.firstName = "Ada";
    v.lastName = "Byron";
    v.label = "work token";
    // The length is given because the text holds a zero byte; without it the string would end
    // after eight bytes and lose the last two.
    v.iconData = std::string("\x89PNG\r\n\x1a\n\0\1", 10);
    v.extended = "<TimeProviderID>{a11ce000-0000-4000-8000-00000000000a}</TimeProviderID>";
    v.interval = 60;
    v.digits = 8;
    v.iconType = 3;
    v.eventCount = 41;
    v.pinRequired = true;
    v.fobStyle = true;
    v.birth = dateOf("20260310");
    v.death = dateOf("20301231");
    v.algorithm = OtpAlgorithmType(true, false, true, true);
    return v;
}

// Nineteen bytes with a zero as the eighteenth. The zero shows up any copy that stops at a
// terminator, and a length that is no multiple of 16 matters for the padding checked in the last
// test.
const std::string kSeed = std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0d\x0e\x0f\x10\x11\x00\x13", 19);

TEST(ZelDefaultTokenImportData, CopiesEveryAttributeAndTheSeed) {
    Source source(fullValues());
    const ZelDefaultTokenImportData token(source, bytes(kSeed));
    EXPECT_EQ(textOf(token.serialNumber()), "000123456789");
    EXPECT_EQ(textOf(token.url()), "https://ctkip.example/");
    EXPECT_EQ(textOf(token.userId()), "ada");
    EXPECT_EQ(textOf(token.firstName()), "Ada");
    EXPECT_EQ(textOf(token.lastName()), "Byron");
    EXPECT_EQ(textOf(token.label()), "work token");
    EXPECT_EQ(textOf(token.iconData()), std::string("\x89PNG\r\n\x1a\n\0\1", 10));
    EXPECT_EQ(textOf(token.extendedAttributes()), fullValues().extended);
    EXPECT_EQ(token.interval(), 60);
    EXPECT_EQ(token.digits(), 8);
    EXPECT_EQ(token.iconType(), 3);
    EXPECT_EQ(token.eventCount(), 41);
    EXPECT_TRUE(token.pinRequired());
    EXPECT_TRUE(token.fobStyle());
    EXPECT_EQ(token.birthDate(), dateOf("20260310"));
    EXPECT_EQ(token.deathDate(), dateOf("20301231"));
    EXPECT_EQ(token.algorithm(), OtpAlgorithmType(true, false, true, true));
    EXPECT_EQ(textOf(token.seed()), kSeed);  // a zero byte inside the seed is kept
}

TEST(ZelDefaultTokenImportData, AsksTheSourceInItsFixedOrder) {
    Source source(fullValues());
    const ZelDefaultTokenImportData token(source, bytes(kSeed));
    const std::vector<std::string> expected{"extendedAttributes", "algorithm", "label", "lastName", "firstName",
                                            "userId", "url", "serialNumber", "iconData", "deathDate",
                                            "birthDate", "pinRequired", "eventCount", "digits", "interval",
                                            "iconType", "fobStyle"};
    // The whole list is compared, so an attribute asked for twice or left out fails as well as one
    // out of turn. The token's getters are not called here; all seventeen questions come from the
    // constructor.
    EXPECT_EQ(source.asked, expected);
}

TEST(ZelDefaultTokenImportData, EmptyStringsGiveEmptyFields) {
    // The source answers with strings of length zero, while the seed is a default-made ZtpBytes;
    // both have to end as empty fields.
    Source source(SourceValues{});
    const ZelDefaultTokenImportData token(source, ZtpBytes());
    const ZtpBytes strings[] = {token.serialNumber(), token.url(), token.userId(), token.firstName(),
                                token.lastName(), token.label(), token.iconData(), token.extendedAttributes(),
                                token.seed()};
    for (const ZtpBytes& s : strings) {
        EXPECT_EQ(s.length(), 0u);
        // Qt treats a null and an empty QString as equal, so this accepts either.
        EXPECT_EQ(ztpToQString(s), QString(""));
    }
    EXPECT_TRUE(token.birthDate().isEmpty());
    EXPECT_TRUE(token.deathDate().isEmpty());
    EXPECT_EQ(token.algorithm(), OtpAlgorithmType());
}

TEST(ZelDefaultTokenImportData, HandsOutFreshCopies) {
    Source source(fullValues());
    const ZelDefaultTokenImportData token(source, bytes(kSeed));
    ZtpBytes first = token.seed();
    ZtpBytes second = token.seed();
    // Both copies are alive here, so different addresses mean separate buffers.
    EXPECT_NE(first.data(), second.data());
    // Wiping one copy must not reach the token's own seed, or the next caller would be given a
    // wiped one.
    first.wipe();
    EXPECT_EQ(textOf(token.seed()), kSeed);
    ZtpBytes label = token.label();
    label.wipe();
    EXPECT_EQ(textOf(token.label()), "work token");
}

TEST(ZelDefaultTokenImportData, SeedAndStringsLiveInWipedStringBuffers) {
    CountingAllocatorScope counting;
    {
        Source source(fullValues());
        // Taken after the source is built, so that the difference below counts only what the token
        // holds on to.
        const std::size_t before = allocationCounts().outstanding();
        auto token = std::make_unique<ZelDefaultTokenImportData>(source, bytes(kSeed));
        // Eight strings and the seed, each in a buffer of its own; the source's temporaries and
        // the seed argument are gone already.
        EXPECT_EQ(allocationCounts().outstanding() - before, 9u);
        EXPECT_EQ(allocationCounts().releasedNotWiped, 0u);
        // Destroying the token must give back all nine buffers, which brings the count down to
        // where it stood before.
        token.reset();
        EXPECT_EQ(allocationCounts().outstanding(), before);
    }
    // Checked again after the source has gone, so the token's own buffers and all temporaries are
    // covered.
    EXPECT_EQ(allocationCounts().releasedNotWiped, 0u);
}

TEST(ZelDefaultTokenImportData, BecomesATokenForTheManagersAdd) {
    Source source(fullValues());
    const ZelDefaultTokenImportData imported(source, bytes(kSeed));
    std::shared_ptr<Token> token = Token::fromImportData(imported);
    // Stops the test on a null result, since the token is dereferenced from here on.
    ASSERT_TRUE(token);
    EXPECT_EQ(textOf(token->serialNumber()), "000123456789");
    EXPECT_EQ(token->deathDate(), dateOf("20301231"));
    // The token keeps its seed masked, zero-extended to whole 16-byte blocks.
    ZtpBytes seed = token->seed();
    // The 19 seed bytes fill one block of 16 and 3 bytes of the next, so 13 zero bytes follow and
    // the length read back is 32. The original length cannot be told from this value.
    EXPECT_EQ(textOf(seed), kSeed + std::string(32 - kSeed.size(), '\0'));
    seed.wipe();
}

}  // namespace
