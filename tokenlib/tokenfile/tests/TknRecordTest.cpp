// Token records: every element round-trips through the setters, the writer and the reader;
// seeds come back whole or as their first 16 bytes; the record MAC covers every element in
// file order, unknown ones included; attribute limits; records read whole and piecewise; CR LF
// files; and the record accessors with the header-default rule.

#include "TknFileFixture.h"

#include "tokenfile/TknAccessors.h"
#include "tokenfile/TknStatus.h"

#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

using tkn_test::ChosenEntropy;
using tkn_test::Context;

namespace {

// Opening checks the header only. A damaged record shows up later, when TknReadFirstToken reads
// it.
int openRead(Context& c, const std::filesystem::path& path) {
    return TknOpen(c.get(), path.c_str(), kTknModeRead, "pass", nullptr);
}

// Byte i is first + 3 * i modulo 256. With first = 1 the block runs 1, 4, 7 and reaches 0 at index
// 85. As 3 is odd, each of the 256 values occurs exactly once, so a shifted or misplaced byte
// cannot go unnoticed.
std::vector<std::uint8_t> seedBlock(int first) {
    std::vector<std::uint8_t> b(256);
    for (int i = 0; i < 256; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + 3 * i);
    return b;
}

// Writes one batch whose single record `fill` sets after its SN and seed.
template <typename Fill>
std::string writeOneRecord(const std::filesystem::path& path, Fill fill) {
    {
        // Keeps the batch secret equal to chosenSecret(), which resealRecord needs in order to
        // compute a MAC the reader accepts.
        ChosenEntropy entropy(tkn_test::chosenSecret());
        Context c;
        EXPECT_EQ(TknOpen(c.get(), path.c_str(), kTknModeWrite, "pass", nullptr), kTknOk);
        EXPECT_EQ(TknSetFlavour(c.get(), kTknFlavourXml), kTknOk);
        EXPECT_EQ(TknSetName(c.get(), "Batch38"), kTknOk);
        EXPECT_EQ(TknSetSN(c.get(), "000123456789"), kTknOk);
        // The block is 256 bytes long whatever the second number says; 128 is the seed's size in
        // bits.
        EXPECT_EQ(TknSetSeed(c.get(), seedBlock(1).data(), 128), kTknOk);
        // Called after the SN and seed and before TknWriteToken, so what it sets ends up in this
        // record and it can still replace either of the two.
        fill(c.get());
        EXPECT_EQ(TknWriteToken(c.get()), kTknOk);
        EXPECT_EQ(TknClose(c.get()), kTknOk);
    }
    return zel::test::readFile(path);
}

// The closing bracket in the search text keeps it from matching TKNHeader, which also begins with
// TKN. The result is the record start that resealRecord expects.
std::size_t firstRecord(const std::string& file) { return file.find("<TKN>"); }

}  // namespace

TEST(TknRecord, EveryElementRoundTrips) {
    zel::test::TempDir dir;
    const auto path = dir / "r.tvtid";
    const TknDateTime birth{2024, 5, 31, 0, 0, 0, 0, 5, 152};
    const TknDateTime death{2031, 12, 31, 0, 0, 0, 0, 3, 365};
    const std::string file = writeOneRecord(path, [&](TknContext* ctx) {
        EXPECT_EQ(TknSetBirth(ctx, &birth), kTknOk);
        EXPECT_EQ(TknSetDeath(ctx, &death), kTknOk);
        EXPECT_EQ(TknSetDigits(ctx, 8), kTknOk);
        EXPECT_EQ(TknSetInterval(ctx, 60), kTknOk);
        EXPECT_EQ(TknSetAlg(ctx, 1), kTknOk);
        EXPECT_EQ(TknSetMode(ctx, 3), kTknOk);
        EXPECT_EQ(TknSetAddPIN(ctx, 1), kTknOk);
        EXPECT_EQ(TknSetPinType(ctx, 2), kTknOk);
        EXPECT_EQ(TknSetTimeDerivedSeeds(ctx, 1), kTknOk);
        EXPECT_EQ(TknSetAppDerivedSeeds(ctx, 1), kTknOk);
        // Uses the top hexadecimal digit as well, so the file must show all eight digits, in
        // lowercase: 1000000b.
        EXPECT_EQ(TknSetFormFactor(ctx, 0x1000000B), kTknOk);
        EXPECT_EQ(TknSetUserFirstName(ctx, "Ada <&>"), kTknOk);
        EXPECT_EQ(TknSetUserLastName(ctx, "Lovelace"), kTknOk);
        // 48 characters is the full length of the login field, so this also checks that nothing is
        // lost at its end.
        EXPECT_EQ(TknSetUserLogin(ctx, std::string(48, 'l').c_str()), kTknOk);
        // These fields are filled directly in the record. The values 11 to 17 are all different,
        // so two fields exchanged by the writer or the reader would show in the comparison below.
        ctx->Record.Precision = 11;
        ctx->Record.SmallWin = 12;
        ctx->Record.MediumWin = 13;
        ctx->Record.LargeWin = 14;
        ctx->Record.LocalPIN = 15;
        ctx->Record.CopyProtection = 16;
        ctx->Record.Keypad = 17;
        ctx->Record.ProtLevel = 4;
        ctx->Record.Revision = -3;
        EXPECT_EQ(TknAddTokenAttribute(ctx, "Plain", "a<b", 0), kTknOk);
        EXPECT_EQ(TknAddTokenAttribute(ctx, "Hidden", "the hidden one", 1), kTknOk);
        // A null value is accepted and stored as empty text; it reads back as an empty string with
        // kTknOk.
        EXPECT_EQ(TknAddTokenAttribute(ctx, "Empty", nullptr, 0), kTknOk);
    });
    EXPECT_NE(file.find("<FormFactor>1000000b</FormFactor>"), std::string::npos);
    EXPECT_NE(file.find("<Birth>2024/05/31</Birth>"), std::string::npos);
    EXPECT_EQ(file.find("the hidden one"), std::string::npos);
    // A 128-bit seed is written without a SeedBits element, and the reader reports 128 bits when
    // that element is absent.
    EXPECT_EQ(file.find("SeedBits"), std::string::npos);
    const std::string mac = tkn_test::elementText(file, "TokenMAC");
    EXPECT_EQ(mac.size(), std::string("<TokenMAC></TokenMAC>").size() + 24);

    Context c;
    ASSERT_EQ(openRead(c, path), kTknOk);
    // Opening does not load a record; this call reads the first one, checks its MAC and fills
    // c->Record, from which the getters below take their values.
    ASSERT_EQ(TknReadFirstToken(c.get()), kTknOk);
    char text[64];
    EXPECT_EQ(TknGetSN(c.get(), text, 12), kTknOk);
    EXPECT_STREQ(text, "000123456789");
    const struct {
        const char* label;
        int (*get)(TknContext*, int*);
        int expected;
    } ints[] = {{"Digits", TknGetDigits, 8},
                {"Interval", TknGetInterval, 60},
                {"Alg", TknGetAlg, 1},
                {"Mode", TknGetMode, 3},
                {"AddPIN", TknGetAddPIN, 1},
                {"PinType", TknGetPinType, 2},
                {"TimeDerivedSeeds", TknGetTimeDerivedSeeds, 1},
                {"AppDerivedSeeds", TknGetAppDerivedSeeds, 1},
                {"FormFactor", TknGetFormFactor, 0x1000000B}};
    for (const auto& k : ints) {
        int value = 0;
        EXPECT_EQ(k.get(c.get(), &value), kTknOk) << k.label;
        EXPECT_EQ(value, k.expected) << k.label;
    }
    const TknTokenRecord& r = c->Record;
    EXPECT_EQ((std::vector<int>{r.Precision, r.SmallWin, r.MediumWin, r.LargeWin, r.LocalPIN, r.CopyProtection,
                                r.Keypad, r.ProtLevel, r.Revision}),
              (std::vector<int>{11, 12, 13, 14, 15, 16, 17, 4, -3}));
    TknDateTime got{};
    ASSERT_EQ(TknGetBirth(c.get(), &got), kTknOk);
    EXPECT_EQ((std::vector<int>{got.year, got.month, got.day}), (std::vector<int>{2024, 5, 31}));
    ASSERT_EQ(TknGetDeath(c.get(), &got), kTknOk);
    EXPECT_EQ((std::vector<int>{got.year, got.month, got.day}), (std::vector<int>{2031, 12, 31}));
    EXPECT_EQ(TknGetUserFirstName(c.get(), text, 24), kTknOk);
    EXPECT_STREQ(text, "Ada <&>");
    EXPECT_EQ(TknGetUserLastName(c.get(), text, 24), kTknOk);
    EXPECT_STREQ(text, "Lovelace");
    EXPECT_EQ(TknGetUserLogin(c.get(), text, 48), kTknOk);
    EXPECT_EQ(std::string(text), std::string(48, 'l'));
    char value[513];
    // The third argument picks the occurrence among attributes of the same name, counted from 1.
    EXPECT_EQ(TknGetTokenAttribute(c.get(), "Plain", 1, value, 512), kTknOk);
    EXPECT_STREQ(value, "a<b");
    EXPECT_EQ(TknGetTokenAttribute(c.get(), "Hidden", 1, value, 512), kTknOk);
    EXPECT_STREQ(value, "the hidden one");
    EXPECT_EQ(TknGetTokenAttribute(c.get(), "Empty", 1, value, 512), kTknOk);
    EXPECT_STREQ(value, "");
    char attributes[2000];
    // The formatted text is escaped again, so the stored a<b appears as a&lt;b, and the enciphered
    // attribute appears in clear.
    ASSERT_EQ(TknFormatTokenAttributes(c.get(), attributes, sizeof attributes), kTknOk);
    EXPECT_STREQ(attributes,
                 "<TokenAttributes>\n\t<Plain>a&lt;b</Plain>\n\t<Hidden>the hidden one</Hidden>\n\t<Empty></Empty>\n"
                 "</TokenAttributes>");
    // 36 bytes hold just the opening tag with its newline and the closing tag, 18 each, with no
    // room for the terminating zero. With 60 the first attribute fits, ending at 41, but the
    // second line needs 33 more. Both sizes are reported as too small.
    EXPECT_EQ(TknFormatTokenAttributes(c.get(), attributes, 36), kTknErrFieldTooLong);
    EXPECT_EQ(TknFormatTokenAttributes(c.get(), attributes, 60), kTknErrFieldTooLong);
}

TEST(TknRecord, SeedReadsWholeOrItsFirstSixteenBytes) {
    zel::test::TempDir dir;
    const auto path = dir / "s.tvtid";
    const std::string file = writeOneRecord(path, [](TknContext*) {});
    // 256 bytes make 344 Base64 characters: 86 groups of four, the last one padded. With the
    // leading equals sign the stored text is 345 characters long.
    EXPECT_EQ(tkn_test::elementText(file, "Seed").size(), std::string("<Seed>=</Seed>").size() + 344);
    Context c;
    ASSERT_EQ(openRead(c, path), kTknOk);
    ASSERT_EQ(TknReadFirstToken(c.get()), kTknOk);
    const std::vector<std::uint8_t> expected = seedBlock(1);
    const struct {
        int size;
        int rc;
        int bits;
        // Only a size of 346, one more than the stored text, returns the whole block of 256 bytes.
        // Smaller sizes down to 16 return the first 16 bytes, and 345 already falls into that
        // group. With 8 not even those fit, and the bit count is set to -1.
        std::size_t bytes;
    } cases[] = {{346, kTknOk, 128, 256}, {16, kTknOk, 128, 16}, {345, kTknOk, 128, 16}, {8, kTknErrFieldTooLong, -1, 0}};
    for (const auto& k : cases) {
        // At least 256 bytes are allocated whatever size is passed, and 0xEE fills them, so a
        // write beyond the promised 16 bytes is caught by the check on out[16] instead of damaging
        // memory.
        std::vector<std::uint8_t> out(static_cast<std::size_t>(k.size < 256 ? 256 : k.size), 0xEE);
        int bits = 0;
        EXPECT_EQ(TknGetSeed(c.get(), out.data(), &bits, k.size), k.rc) << k.size;
        EXPECT_EQ(bits, k.bits) << k.size;
        EXPECT_TRUE(std::equal(expected.begin(), expected.begin() + static_cast<long>(k.bytes), out.begin())) << k.size;
        if (k.bytes == 16) {
            EXPECT_EQ(out[16], 0xEE) << k.size;
        }
    }
    int bits = 0;
    EXPECT_EQ(TknGetSeed(c.get(), nullptr, &bits, 346), kTknErrEmpty);
    std::uint8_t one[16];
    EXPECT_EQ(TknGetSeed(c.get(), one, nullptr, 16), kTknErrRange);
}

// The record MAC covers every element line in file order: a changed seed character, swapped
// children or an added element break it (-14); sealed again over the edit, the record reads.
TEST(TknRecord, MacCoversEveryElementInFileOrder) {
    zel::test::TempDir dir;
    const auto path = dir / "m.tvtid";
    const std::string file = writeOneRecord(path, [](TknContext* ctx) { EXPECT_EQ(TknSetDigits(ctx, 8), kTknOk); });
    std::string seedChanged = file;
    // The search text is 7 characters long, so adding 10 lands on the fourth Base64 character.
    // Exchanging it for A or B keeps the text valid Base64, which leaves the MAC as the reason for
    // the failure.
    const std::size_t seedAt = seedChanged.find("<Seed>=") + 10;
    seedChanged[seedAt] = seedChanged[seedAt] == 'A' ? 'B' : 'A';
    std::string swapped = file;
    const std::string sn = tkn_test::elementText(file, "SN");
    const std::string digits = tkn_test::elementText(file, "Digits");
    // The placeholder prevents two equal elements from standing in the text at once, where the
    // next search could pick the wrong one.
    swapped.replace(swapped.find(sn), sn.size(), "@@");
    swapped.replace(swapped.find(digits), digits.size(), sn);
    swapped.replace(swapped.find("@@"), 2, digits);
    std::string unknown = file;
    unknown.insert(unknown.find("        <TokenMAC>"), "        <Unknown>x</Unknown>\n");
    std::string noMac = file;
    // The 9 covers the eight spaces of indentation before the element and the newline after it, so
    // the whole line goes.
    noMac.erase(noMac.find("        <TokenMAC>"), tkn_test::elementText(file, "TokenMAC").size() + 9);
    const auto secret = tkn_test::chosenSecret();
    const struct {
        const char* label;
        std::string text;
        int rc;
    } cases[] = {
        {"as written", file, kTknOk},
        {"one seed character", seedChanged, kTknErrTokenMac},
        {"swapped children", swapped, kTknErrTokenMac},
        {"swapped and sealed", tkn_test::resealRecord(swapped, firstRecord(swapped), secret), kTknOk},
        {"unknown element", unknown, kTknErrTokenMac},
        {"unknown element sealed", tkn_test::resealRecord(unknown, firstRecord(unknown), secret), kTknOk},
        {"no TokenMAC", noMac, kTknErrTokenMac},
    };
    for (const auto& k : cases) {
        const auto edited = dir / "edited.tvtid";
        zel::test::writeFile(edited, k.text);
        Context c;
        // Each edited file opens, because the header's MAC does not cover the records; the damage
        // is reported only by the read on the next line.
        ASSERT_EQ(openRead(c, edited), kTknOk) << k.label;
        EXPECT_EQ(TknReadFirstToken(c.get()), k.rc) << k.label;
    }
}

TEST(TknRecord, AttributeLimits) {
    zel::test::TempDir dir;
    const auto path = dir / "a.tvtid";
    const std::string file = writeOneRecord(path, [](TknContext* ctx) {
        for (int i = 0; i < 50; ++i) EXPECT_EQ(TknAddTokenAttribute(ctx, ("T" + std::to_string(i)).c_str(), "v", 0), kTknOk);
        EXPECT_EQ(TknAddTokenAttribute(ctx, "T50", "v", 0), kTknErrNoMoreData);
        // The full list is noticed before the name's length. The same 49-character name gives
        // kTknErrFieldTooLong further down, where the list still has room.
        EXPECT_EQ(TknAddTokenAttribute(ctx, std::string(49, 'n').c_str(), "v", 0), kTknErrNoMoreData);
    });
    const auto secret = tkn_test::chosenSecret();
    std::string fiftyOne = file;
    fiftyOne.insert(fiftyOne.find("        </TokenAttributes>"), "            <T50>v</T50>\n");
    std::string longValue = file;
    const std::string first = tkn_test::elementText(longValue, "T0");
    longValue.replace(longValue.find(first), first.size(), "<T0>" + std::string(513, 'x') + "</T0>");
    std::string longest = file;
    longest.replace(longest.find(first), first.size(), "<T0>" + std::string(512, 'x') + "</T0>");
    // The reader treats the two limits differently: a 51st attribute is passed over and the record
    // still reads, while a value of 513 characters makes the record fail. A count of -1 marks the
    // case with no count to compare.
    const struct {
        const char* label;
        std::string text;
        int rc;
        int count;
    } cases[] = {
        {"50 attributes", file, kTknOk, 50},
        {"51 attributes", tkn_test::resealRecord(fiftyOne, firstRecord(fiftyOne), secret), kTknOk, 50},
        {"512-character value", tkn_test::resealRecord(longest, firstRecord(longest), secret), kTknOk, 50},
        {"513-character value", tkn_test::resealRecord(longValue, firstRecord(longValue), secret), kTknErrRecord, -1},
    };
    for (const auto& k : cases) {
        const auto edited = dir / "edited.tvtid";
        zel::test::writeFile(edited, k.text);
        Context c;
        ASSERT_EQ(openRead(c, edited), kTknOk) << k.label;
        EXPECT_EQ(TknReadFirstToken(c.get()), k.rc) << k.label;
        if (k.count >= 0) {
            EXPECT_EQ(c->Record.AttributeCount, k.count) << k.label;
        }
    }

    // A record that claims more than 50 attributes is written with its 50.
    const auto capped = dir / "capped.tvtid";
    // The writer must not trust AttributeCount beyond the 50 stored entries, or it would read past
    // them. Equal names are allowed, so each of the 50 can be called T.
    const std::string cappedText = writeOneRecord(capped, [](TknContext* ctx) {
        for (int i = 0; i < 50; ++i) EXPECT_EQ(TknAddTokenAttribute(ctx, "T", "v", 0), kTknOk);
        ctx->Record.AttributeCount = 60;
    });
    std::size_t children = 0;
    // The bracket right after the T keeps TKN and TokenAttributes tags out of the count.
    for (std::size_t at = cappedText.find("<T>"); at != std::string::npos; at = cappedText.find("<T>", at + 1)) ++children;
    EXPECT_EQ(children, 50u);

    Context c;
    TknContext* ctx = c.get();
    EXPECT_EQ(TknAddTokenAttribute(ctx, std::string(49, 'n').c_str(), "v", 0), kTknErrFieldTooLong);
    EXPECT_EQ(TknAddTokenAttribute(ctx, "", "v", 0), kTknErrEmpty);
    for (const char* name : {"A", "B", "A"}) EXPECT_EQ(TknAddTokenAttribute(ctx, name, name[0] == 'A' ? "first" : "b", 0), kTknOk);
    // Both attributes named A were added with the same value. Changing the one in slot 2 makes
    // them distinguishable: occurrence 2 of A is slot 2, since B in between is not counted.
    std::strcpy(ctx->Record.AttributeValues[2], "third");
    char out[513];
    EXPECT_EQ(TknGetTokenAttribute(ctx, "A", 2, out, 512), kTknOk);
    EXPECT_STREQ(out, "third");
    // An occurrence outside the existing ones, 0 included, has its own code; a name that does not
    // occur at all gives kTknErrNotSet.
    EXPECT_EQ(TknGetTokenAttribute(ctx, "A", 3, out, 512), kTknErrOccurrence);
    EXPECT_EQ(TknGetTokenAttribute(ctx, "A", 0, out, 512), kTknErrOccurrence);
    EXPECT_EQ(TknGetTokenAttribute(ctx, "C", 1, out, 512), kTknErrNotSet);
    EXPECT_EQ(TknGetTokenAttribute(ctx, "A", 1, out, 4), kTknErrFieldTooLong);
    // A value over 381 bytes keeps its first 381 bytes when enciphered.
    EXPECT_EQ(TknAddTokenAttribute(ctx, "Long", std::string(600, 'z').c_str(), 1), kTknOk);
    EXPECT_EQ(TknGetTokenAttribute(ctx, "Long", 1, out, 512), kTknOk);
    EXPECT_EQ(std::string(out), std::string(381, 'z'));
}

// Three records from a file loaded whole; four hundred from a file read piecewise, across
// many 15000-byte window moves; both end codes repeat.
TEST(TknRecord, RecordsReadWholeAndPiecewise) {
    zel::test::TempDir dir;
    for (const int count : {3, 400}) {
        const auto path = dir / ("n" + std::to_string(count) + ".tvtid");
        tkn_test::writeXmlBatch(path, count);
        Context c;
        ASSERT_EQ(openRead(c, path), kTknOk);
        // The small batch is held in memory as a whole, the large one is not. The two ways of
        // reading also end with different codes, which the checks after the loop tell apart.
        EXPECT_EQ(c->FileLoaded, count == 3 ? 1 : 0);
        int rc = TknReadFirstToken(c.get());
        int read = 0;
        while (rc == kTknOk) {
            char sn[13];
            EXPECT_EQ(TknGetSN(c.get(), sn, 12), kTknOk);
            EXPECT_EQ(std::string(sn), "SN" + std::to_string(read));
            std::uint8_t seed[256];
            int bits = 0;
            EXPECT_EQ(TknGetSeed(c.get(), seed, &bits, 346), kTknOk);
            // The last seed byte depends on the record number, modulo 256: 255 for record 0 and 0
            // for record 1. A seed left over from the previous record would therefore be noticed.
            EXPECT_EQ(seed[255], static_cast<std::uint8_t>(read + 255));
            int digits = 0;
            EXPECT_EQ(TknGetDigits(c.get(), &digits), kTknOk);
            EXPECT_EQ(digits, 6);  // the header's default
            ++read;
            rc = TknReadNextToken(c.get());
        }
        EXPECT_EQ(read, count);
        const int end = count == 3 ? kTknErrRead : kTknErrNoMoreData;
        EXPECT_EQ(rc, end);
        // Reading on after the end is allowed and gives the same code again.
        EXPECT_EQ(TknReadNextToken(c.get()), end);
    }
}

TEST(TknRecord, CrLfFilesReadTheSame) {
    zel::test::TempDir dir;
    const auto path = dir / "lf.tvtid";
    tkn_test::writeXmlBatch(path, 3);
    std::string text = zel::test::readFile(path);
    std::string crlf;
    // Every line end changes but no MAC is computed again, so the records can read only if the MAC
    // does not depend on the kind of line end.
    for (const char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    const auto other = dir / "crlf.tvtid";
    zel::test::writeFile(other, crlf);
    Context c;
    ASSERT_EQ(openRead(c, other), kTknOk);
    int read = 0;
    for (int rc = TknReadFirstToken(c.get()); rc == kTknOk; rc = TknReadNextToken(c.get())) {
        EXPECT_EQ(std::string(c->Record.SN), "SN" + std::to_string(read));
        ++read;
    }
    // The loop stops at any error, so this count is what tells a clean end from a record that
    // failed early.
    EXPECT_EQ(read, 3);
}

TEST(TknRecord, MissingTrailerEndTagRefusesTheFile) {
    zel::test::TempDir dir;
    const auto path = dir / "t.tvtid";
    tkn_test::writeXmlBatch(path, 2);
    std::string text = zel::test::readFile(path);
    // Cuts from the closing tag to the end of the file. The records themselves stay complete, yet
    // opening already fails, before any of them is read.
    text.erase(text.find("</TKNTrailer>"));
    zel::test::writeFile(path, text);
    Context c;
    EXPECT_EQ(openRead(c, path), kTknErrMalformed);
}

TEST(TknRecordAccessors, DefaultsRangesAndFailures) {
    ChosenEntropy entropy(tkn_test::chosenSecret());
    Context c;
    TknContext* ctx = c.get();
    int value = 0;
    // With neither a record value nor a header default the getter reports it and stores -1. Once
    // the default of 6 is set below, the same call succeeds with 6.
    EXPECT_EQ(TknGetDigits(ctx, &value), kTknErrNotSet);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(TknSetDefDigits(ctx, 6), kTknOk);
    EXPECT_EQ(TknGetDigits(ctx, &value), kTknOk);
    EXPECT_EQ(value, 6);
    EXPECT_EQ(TknSetDigits(ctx, 3), kTknErrRange);
    EXPECT_EQ(TknSetInterval(ctx, 86401), kTknErrRange);
    EXPECT_EQ(TknGetAddPIN(ctx, nullptr), kTknErrRange);
    // A differing value stays when the default's value is set afterwards (kept as written).
    EXPECT_EQ(TknSetDigits(ctx, 7), kTknOk);
    // 6 equals the header's default, so nothing is stored and the 7 set just before stays in the
    // record.
    EXPECT_EQ(TknSetDigits(ctx, 6), kTknOk);
    EXPECT_EQ(TknGetDigits(ctx, &value), kTknOk);
    EXPECT_EQ(value, 7);
    TknDateTime unset{};
    unset.year = -1;
    // A year of -1 marks an unset date, so the setter refuses it with the same code as a null
    // pointer.
    EXPECT_EQ(TknSetBirth(ctx, &unset), kTknErrTreeFull);
    EXPECT_EQ(TknSetBirth(ctx, nullptr), kTknErrTreeFull);
    TknDateTime date{};
    EXPECT_EQ(TknGetBirth(ctx, &date), kTknErrNotSet);
    EXPECT_EQ(date.year, -1);
    char sn[13];
    // An unset serial number is not an error: the getter returns kTknOk with empty text, whereas
    // TknGetName on an unnamed batch returns kTknErrNotSet.
    EXPECT_EQ(TknGetSN(ctx, sn, 12), kTknOk);
    EXPECT_STREQ(sn, "");
    EXPECT_EQ(TknSetSN(ctx, "1234567890123"), kTknErrFieldTooLong);
    EXPECT_EQ(TknSetUserFirstName(ctx, std::string(25, 'f').c_str()), kTknErrFieldTooLong);

    // A failed enciphering is reported and leaves the stored seed; a failed key derivation is
    // not reachable from here, but the draw behind TknSetName is (NameSetterReportsAFailedDraw).
    EXPECT_EQ(TknSetSN(ctx, "SN1"), kTknOk);
    std::uint8_t block[256] = {1, 2, 3};
    EXPECT_EQ(TknSetSeed(ctx, block, 64), kTknOk);
    EXPECT_EQ(ctx->Record.SeedBits, 64);
    // The stored text has the same 345 characters as for a 128-bit seed, because the whole
    // 256-byte block is enciphered whatever the bit count.
    EXPECT_EQ(std::strlen(ctx->Record.Seed), 345u);
    EXPECT_EQ(TknSetSeed(ctx, nullptr, 64), kTknErrEmpty);

    std::uint8_t cert[8];
    int size = 0;
    EXPECT_EQ(TknGetBatchCertificate(ctx, cert, &size), kTknErrNotSet);
    std::strcpy(ctx->BatchCertificate, "QUJDREVGR0g=");
    // The size goes in as the room available, 0 here, and comes back as the room needed. Twelve
    // Base64 characters give 9, as padding is not deducted; after a successful call it holds the
    // true length, 8.
    EXPECT_EQ(TknGetBatchCertificate(ctx, cert, &size), kTknErrFieldTooLong);
    EXPECT_EQ(size, 9);
    size = 9;
    // The size is sufficient now, so the missing buffer is the only thing left to report.
    EXPECT_EQ(TknGetBatchCertificate(ctx, nullptr, &size), kTknErrNoCertBuffer);
    std::uint8_t nine[9];
    EXPECT_EQ(TknGetBatchCertificate(ctx, nine, &size), kTknOk);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(nine), 8), "ABCDEFGH");
    EXPECT_EQ(TknSetVerifyKey(ctx, nullptr, 10), kTknErrNoKey);
}

TEST(TknRecordAccessors, EscapeTextUsesTheStandardEntities) {
    char out[513];
    // The count is an upper limit: the text ends after 11 characters, well before 100. With a
    // count of 2 below, only the first two characters are taken.
    EXPECT_EQ(TknEscapeText("a\"b&c'd<e>f", 100, out), kTknOk);
    EXPECT_STREQ(out, "a&quot;b&amp;c&apos;d&lt;e&gt;f");
    EXPECT_EQ(TknEscapeText("abc", 2, out), kTknOk);
    EXPECT_STREQ(out, "ab");
    // Each ampersand grows to five characters, so 103 of them need 515, more than the 512 that fit
    // into the buffer beside the terminating zero.
    EXPECT_EQ(TknEscapeText(std::string(103, '&').c_str(), 103, out), kTknErrFieldTooLong);
    // The count alone is refused here, although the text is a single character.
    EXPECT_EQ(TknEscapeText("x", 514, out), kTknErrFieldTooLong);
    EXPECT_EQ(TknEscapeText(nullptr, 1, out), kTknErrFieldTooLong);
}
