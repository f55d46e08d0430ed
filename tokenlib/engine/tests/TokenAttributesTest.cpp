// Token attributes: the algorithm flags by type number, and what a copy of a plug-in's token
// data keeps.

#include "engine/tokens/TokenAttributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace ZEL::Tavolix;

namespace {

// The length leaves out the terminator and ends at the first NUL, so this suits texts and only
// such binary data as holds no NUL byte.
ZtpBytes text(const char* s) { return ZtpBytes(reinterpret_cast<const unsigned char*>(s), static_cast<unsigned>(std::strlen(s))); }

// Null data becomes an empty string, so null and empty look alike here; tests that must tell them
// apart compare data() with nullptr.
std::string str(const ZtpBytes& s) {
    return s.data() == nullptr ? std::string() : std::string(reinterpret_cast<const char*>(s.data()), s.length());
}

// Copies exactly eight characters without the terminator, so the argument must be at least that
// long, as in "20301231".
ZtpCompactDate date(const char* yyyymmdd) {
    ZtpCompactDate d;
    std::memcpy(d.text, yyyymmdd, 8);
    return d;
}

// A plug-in's token data with every attribute set to something recognisable.
class SourceToken : public ZelTokenData {
public:
    // Only the algorithm flags vary between tests. The other attributes are fixed and differ from
    // those of new attributes, so one that is not copied shows up as zero, false or null.
    explicit SourceToken(OtpAlgorithmType algorithm) : m_algorithm(algorithm) {}
    ZtpBytes serialNumber() const override { return text("000123456789"); }
    int interval() const override { return 30; }
    int digits() const override { return 6; }
    bool pinRequired() const override { return true; }
    ZtpBytes url() const override { return text("https://example.invalid/"); }
    ZtpBytes userId() const override { return text("user"); }
    ZtpBytes firstName() const override { return text("Ada"); }
    ZtpBytes lastName() const override { return text("Byron"); }
    ZtpBytes label() const override { return text("work"); }
    ZtpCompactDate deathDate() const override { return date("20301231"); }
    OtpAlgorithmType algorithm() const override { return m_algorithm; }
    std::int32_t eventCount() const override { return 17; }
    bool fobStyle() const override { return true; }
    ZtpBytes iconData() const override { return text("\x89PNG"); }
    int iconType() const override { return 2; }
    ZtpCompactDate birthDate() const override { return date("20240101"); }
    ZtpBytes extendedAttributes() const override { return text("<TimeProviderID>x</TimeProviderID>"); }

private:
    OtpAlgorithmType m_algorithm;
};

}  // namespace

TEST(TokenAttributes, NewAttributesAreEmpty) {
    TokenAttributes a;
    // An unset text is null, not merely empty; a setter given null data brings it back to this
    // state.
    EXPECT_EQ(a.serialNumber().data(), nullptr);
    EXPECT_EQ(a.label().data(), nullptr);
    EXPECT_EQ(a.interval(), 0);
    EXPECT_EQ(a.digits(), 0);
    EXPECT_FALSE(a.pinRequired());
    EXPECT_TRUE(a.deathDate().isEmpty());
    EXPECT_TRUE(a.birthDate().isEmpty());
    EXPECT_EQ(a.algorithm(), OtpAlgorithmType());
    EXPECT_EQ(a.algorithmType(), 0);
    EXPECT_EQ(a.formFactor(), 0);
    EXPECT_FALSE(a.appDerivedSeed());
    EXPECT_FALSE(a.timeDerivedSeed());
}

TEST(TokenAttributes, SetAlgorithmTypeSetsTheFlags) {
    struct Case {
        int type;
        OtpAlgorithmType flags;
    };
    // Type 0 sets the second flag, 1 the first and 3 the third. Types 2, 4 and -1 set none, yet
    // algorithmType() still returns the number given, so a type without flags is kept and not
    // replaced.
    const Case cases[] = {
        {0, {false, true, false, false}}, {1, {true, false, false, false}}, {2, {false, false, false, false}},
        {3, {false, false, true, false}}, {4, {false, false, false, false}}, {-1, {false, false, false, false}},
    };
    for (const Case& c : cases) {
        TokenAttributes a;
        a.setAlgorithmType(1);  // flags from an earlier type must not survive
        a.setAlgorithmType(c.type);
        EXPECT_EQ(a.algorithmType(), c.type);
        EXPECT_EQ(a.algorithm(), c.flags) << c.type;
    }
}

TEST(TokenAttributes, FromTokenDataTakesOnlyFlagOneAsTimeBased) {
    struct Case {
        OtpAlgorithmType source;
        int type;
        bool timeDerived;
        OtpAlgorithmType flags;
    };
    // Only the source's first flag counts. With all four set the copy has type 1 and the first
    // flag alone; without it the type is 0 and the flags stay at their default, even if the source
    // had others. Type 0 here thus differs from setAlgorithmType(0), which sets the second flag.
    const Case cases[] = {
        {{true, false, false, false}, 1, true, {true, false, false, false}},
        {{true, true, true, true}, 1, true, {true, false, false, false}},
        {{false, true, false, false}, 0, false, {}},
        {{false, false, true, false}, 0, false, {}},
        {{false, false, false, true}, 0, false, {}},
        {{}, 0, false, {}},
    };
    for (const Case& c : cases) {
        auto a = TokenAttributes::fromTokenData(SourceToken(c.source));
        EXPECT_EQ(a->algorithmType(), c.type);
        EXPECT_EQ(a->algorithm(), c.flags);
        EXPECT_EQ(a->timeDerivedSeed(), c.timeDerived);
        EXPECT_FALSE(a->appDerivedSeed());
        EXPECT_EQ(a->mode(), 0);
        // Mode and form factor have no counterpart in the source's data, so every copy gets the
        // same fixed values whatever its algorithm.
        EXPECT_EQ(a->formFactor(), 536870912);
    }
}

TEST(TokenAttributes, FromTokenDataCopiesEveryOtherAttribute) {
    // The first flag is set just to have a valid source; the algorithm has its own test above, and
    // here each remaining attribute is compared with the value SourceToken returns.
    SourceToken source({true, false, false, false});
    auto a = TokenAttributes::fromTokenData(source);
    EXPECT_EQ(str(a->serialNumber()), "000123456789");
    EXPECT_EQ(a->interval(), 30);
    EXPECT_EQ(a->digits(), 6);
    EXPECT_TRUE(a->pinRequired());
    EXPECT_EQ(str(a->url()), "https://example.invalid/");
    EXPECT_EQ(str(a->userId()), "user");
    EXPECT_EQ(str(a->firstName()), "Ada");
    EXPECT_EQ(str(a->lastName()), "Byron");
    EXPECT_EQ(str(a->label()), "work");
    EXPECT_EQ(a->deathDate(), date("20301231"));
    EXPECT_EQ(a->eventCount(), 17);
    EXPECT_TRUE(a->fobStyle());
    // The icon starts with a byte above 0x7f, so the comparison also shows that bytes outside
    // ASCII pass through unchanged.
    EXPECT_EQ(str(a->iconData()), "\x89PNG");
    EXPECT_EQ(a->iconType(), 2);
    EXPECT_EQ(a->birthDate(), date("20240101"));
    EXPECT_EQ(str(a->extendedAttributes()), "<TimeProviderID>x</TimeProviderID>");
}

TEST(TokenAttributes, StringSettersCopyAndHandOutCopies) {
    TokenAttributes a;
    a.setLabel(text("first"));
    // Both results are kept alive together: a buffer already freed could be handed out again at
    // the same address, and the comparison of pointers would then prove nothing.
    ZtpBytes out = a.label();
    ZtpBytes again = a.label();
    EXPECT_NE(out.data(), again.data());
    EXPECT_EQ(str(out), "first");
    // Null data clears the label instead of leaving "first" in place, and a cleared label can be
    // set again.
    a.setLabel(ZtpBytes());
    EXPECT_EQ(a.label().data(), nullptr);
    a.setLabel(text("second"));
    EXPECT_EQ(str(a.label()), "second");
}
