// The header: what a fresh context writes, how each kind of element reads and writes back,
// the order-free reader under its MAC, the limits of Name and of the batch attributes, and
// the header accessors with their ranges and the header-default rule.

#include "TknFileFixture.h"

#include "tokenfile/TknAccessors.h"
#include "tokenfile/TknStatus.h"

#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <regex>
#include <string>
#include <vector>

using tkn_test::ChosenEntropy;
using tkn_test::Context;

namespace {

// The names of the header's child elements in file order, read from the file's text.
std::vector<std::string> headerElements(const std::string& file) {
    const std::string header = tkn_test::elementText(file, "TKNHeader");
    // Eight spaces followed directly by an opening tag match only the header's direct children.
    // Batch attributes sit twelve spaces deep and closing tags start with a slash, so neither is
    // listed, while the BatchAttributes container itself is.
    static const std::regex leaf("\n {8}<([A-Za-z]+)>");
    std::vector<std::string> names;
    for (auto it = std::sregex_iterator(header.begin(), header.end(), leaf); it != std::sregex_iterator(); ++it) {
        names.push_back((*it)[1]);
    }
    return names;
}

// Writes an empty batch after `fill` set the header, and opens it for reading in `reader`.
template <typename Fill>
std::string writeHeader(const std::filesystem::path& path, Fill fill) {
    {
        // Declared before the context, so it outlives it and is in force for the draws made while
        // the header is set up and closed. The resulting secret is the one withHeaderElement and
        // withoutHeaderElement seal with; under other entropy their MACs would not match the file.
        ChosenEntropy entropy(tkn_test::chosenSecret());
        Context c;
        EXPECT_EQ(TknOpen(c.get(), path.c_str(), kTknModeWrite, "pass", nullptr), kTknOk);
        EXPECT_EQ(TknSetFlavour(c.get(), kTknFlavourXml), kTknOk);
        // Runs between open and close, when the header can still change. No record is written, so
        // the header has to be in the file once TknClose returns; the inner block then destroys
        // the context before the file is read back.
        fill(c.get());
        EXPECT_EQ(TknClose(c.get()), kTknOk);
    }
    return zel::test::readFile(path);
}

// Replaces the first element `name` of the header (or adds it before the MAC when absent)
// with the given text and seals the header again.
std::string withHeaderElement(std::string file, const std::string& name, const std::string& text) {
    // An empty result stands for an absent element and selects the insert branch below. A fresh
    // header holds Version, for instance, so that one is replaced, while DefFormFactor is missing
    // from it and gets added.
    const std::string element = tkn_test::elementText(file, name);
    // The text goes in as given, without escaping, so a caller passing markup characters would
    // change the structure of the header.
    const std::string line = "<" + name + ">" + text + "</" + name + ">";
    if (!element.empty()) {
        file.replace(file.find(element), element.size(), line);
    } else {
        file.insert(file.find("        <HeaderMAC>"), "        " + line + "\n");
    }
    // Without a new MAC an edited header would fail on opening with kTknErrHeaderMac, and the
    // tests could not see how the element's text itself is read.
    return tkn_test::resealHeader(std::move(file), tkn_test::chosenSecret());
}

// Removes the whole line, indentation and newline included, then seals the header again. The
// element must be present and on one line: for an absent one the empty text is found at position
// 0, and the first line of the file would be erased instead.
std::string withoutHeaderElement(std::string file, const std::string& name) {
    const std::string element = tkn_test::elementText(file, name);
    const std::size_t at = file.find(element);
    const std::size_t lineStart = file.rfind('\n', at) + 1;
    file.erase(lineStart, file.find('\n', at) + 1 - lineStart);
    return tkn_test::resealHeader(std::move(file), tkn_test::chosenSecret());
}

// Uses the same key input as writeHeader. The return code already includes the check of the
// header's MAC, so callers can expect kTknErrHeaderMac from here.
int openRead(Context& c, const std::filesystem::path& path) {
    return TknOpen(c.get(), path.c_str(), kTknModeRead, "pass", nullptr);
}

}  // namespace

// Fields that were never set leave no element behind: Name, NumTokens and DefDigits are missing
// from the list, while the five fields that start at 0 are written with that value.
TEST(TknHeader, FreshContextWritesOnlyItsInitialValuesSecretAndMac) {
    zel::test::TempDir dir;
    const std::string file = writeHeader(dir / "fresh.tvtid", [](TknContext*) {});
        // In the writer's order, which puts Secret before the defaults.
    EXPECT_EQ(headerElements(file), (std::vector<std::string>{"Version", "Secret", "DefMode", "DefCopyProtection",
                                                              "DefTimeDerivedSeeds", "DefAppDerivedSeeds", "HeaderMAC"}));
    for (const char* name : {"Version", "DefMode", "DefCopyProtection", "DefTimeDerivedSeeds", "DefAppDerivedSeeds"}) {
        EXPECT_NE(file.find(std::string("<") + name + ">0</" + name + ">"), std::string::npos) << name;
    }
    // 24 characters is the Base64 length of 16 bytes: five full groups of three bytes and one of a
    // single byte make six groups of four characters. The MAC on the next line has the same
    // length.
    EXPECT_EQ(tkn_test::elementText(file, "Secret").size(), std::string("<Secret></Secret>").size() + 24);
    EXPECT_EQ(tkn_test::elementText(file, "HeaderMAC").size(), std::string("<HeaderMAC></HeaderMAC>").size() + 24);
}

TEST(TknHeader, EveryFieldWritesInOrderAndReadsBack) {
    zel::test::TempDir dir;
    const auto path = dir / "all.tvtid";
    TknDateTime birth{2015, 6, 30, 0, 0, 0, 0, 2, 181};
    TknDateTime death{2031, 12, 31, 0, 0, 0, 0, 3, 365};
    const std::string file = writeHeader(path, [&](TknContext* ctx) {
        // Comment, like DefLocalPIN further down, is assigned straight into the context instead of
        // through a setter. Its markup characters must be escaped in the file and restored on
        // reading for the comparison below to hold.
        std::strcpy(ctx->Comment, "a comment & <more>");
        EXPECT_EQ(TknSetVersion(ctx, 7), kTknOk);
        EXPECT_EQ(TknSetOrigin(ctx, "origin"), kTknOk);
        EXPECT_EQ(TknSetDest(ctx, "dest"), kTknOk);
        EXPECT_EQ(TknSetName(ctx, "Batch38"), kTknOk);
        EXPECT_EQ(TknSetFirstToken(ctx, "000000000001"), kTknOk);
        EXPECT_EQ(TknSetLastToken(ctx, "000000000009"), kTknOk);
        EXPECT_EQ(TknSetNumTokens(ctx, 9), kTknOk);
        EXPECT_EQ(TknSetPurpose(ctx, "purpose"), kTknOk);
        EXPECT_EQ(TknSetDefBirth(ctx, &birth), kTknOk);
        EXPECT_EQ(TknSetDefDeath(ctx, &death), kTknOk);
        EXPECT_EQ(TknSetDefDigits(ctx, 8), kTknOk);
        EXPECT_EQ(TknSetDefInterval(ctx, 60), kTknOk);
        EXPECT_EQ(TknSetDefAlg(ctx, 1), kTknOk);
        EXPECT_EQ(TknSetDefMode(ctx, 2), kTknOk);
        EXPECT_EQ(TknSetDefPrecision(ctx, 300), kTknOk);
        EXPECT_EQ(TknSetDefSmallWin(ctx, 1), kTknOk);
        EXPECT_EQ(TknSetDefMediumWin(ctx, 2), kTknOk);
        EXPECT_EQ(TknSetDefLargeWin(ctx, 3), kTknOk);
        EXPECT_EQ(TknSetDefAddPIN(ctx, 1), kTknOk);
        EXPECT_EQ(TknSetDefPinType(ctx, 4), kTknOk);
        ctx->DefLocalPIN = 5;
        EXPECT_EQ(TknSetDefCopyProtection(ctx, 6), kTknOk);
        EXPECT_EQ(TknSetDefKeypad(ctx, 7), kTknOk);
        // 5 is the highest level accepted; RangesLimitsAndTheDefaultRule shows 6 being refused.
        EXPECT_EQ(TknSetDefProtLevel(ctx, 5), kTknOk);
        EXPECT_EQ(TknSetDefRevision(ctx, -5), kTknOk);
        EXPECT_EQ(TknSetDefTimeDerivedSeeds(ctx, 1), kTknOk);
        EXPECT_EQ(TknSetDefAppDerivedSeeds(ctx, 2), kTknOk);
        EXPECT_EQ(TknSetDefFormFactor(ctx, 10), kTknOk);
        // The last argument chooses the stored form: 0 leaves the value readable in the file, 1
        // has it enciphered. The checks on the file's text below rely on this difference.
        EXPECT_EQ(TknAddBatchAttribute(ctx, "Plain", "value", 0), kTknOk);
        EXPECT_EQ(TknAddBatchAttribute(ctx, "Hidden", "secret value", 1), kTknOk);
    });
    EXPECT_EQ(headerElements(file),
              (std::vector<std::string>{"Comment", "Version", "Origin", "Dest", "Name", "FirstToken", "LastToken",
                                        "NumTokens", "Secret", "Purpose", "DefBirth", "DefDeath", "DefDigits",
                                        "DefInterval", "DefAlg", "DefMode", "DefPrecision", "DefSmallWin",
                                        "DefMediumWin", "DefLargeWin", "DefAddPIN", "DefPinType", "DefLocalPIN",
                                        "DefCopyProtection", "DefKeypad", "DefProtLevel", "DefRevision",
                                        "DefTimeDerivedSeeds", "DefAppDerivedSeeds", "DefFormFactor", "BatchAttributes",
                                        "HeaderMAC"}));
    EXPECT_NE(file.find("<DefBirth>2015/06/30</DefBirth>"), std::string::npos);
    // The form factor is written as eight lowercase hexadecimal digits, so 10 becomes 0000000a.
    // The revision is written in decimal with its sign.
    EXPECT_NE(file.find("<DefFormFactor>0000000a</DefFormFactor>"), std::string::npos);
    EXPECT_NE(file.find("<DefRevision>-5</DefRevision>"), std::string::npos);
    EXPECT_NE(file.find("            <Plain>value</Plain>"), std::string::npos);
    EXPECT_EQ(file.find("secret value"), std::string::npos);

    // A new context with no chosen entropy alive, so the values compared from here on, the batch
    // secret included, can only come from the file.
    Context c;
    ASSERT_EQ(openRead(c, path), kTknOk);
    EXPECT_STREQ(c->Comment, "a comment & <more>");
    struct IntCase {
        int (*get)(TknContext*, int*);
        int expected;
    };
    const IntCase ints[] = {{TknGetVersion, 7},           {TknGetNumTokens, 9},        {TknGetDefDigits, 8},
                            {TknGetDefInterval, 60},      {TknGetDefAlg, 1},           {TknGetDefMode, 2},
                            {TknGetDefPrecision, 300},    {TknGetDefSmallWin, 1},      {TknGetDefMediumWin, 2},
                            {TknGetDefLargeWin, 3},       {TknGetDefAddPIN, 1},        {TknGetDefPinType, 4},
                            {TknGetDefCopyProtection, 6}, {TknGetDefKeypad, 7},        {TknGetDefProtLevel, 5},
                            {TknGetDefRevision, -5},      {TknGetDefTimeDerivedSeeds, 1}, {TknGetDefAppDerivedSeeds, 2},
                            {TknGetDefFormFactor, 10}};
    // The value starts at 0, which no entry of the table expects, so a getter that returns kTknOk
    // without storing anything is noticed.
    for (const IntCase& k : ints) {
        int value = 0;
        EXPECT_EQ(k.get(c.get(), &value), kTknOk);
        EXPECT_EQ(value, k.expected);
    }
    EXPECT_EQ(c->DefLocalPIN, 5);
    struct TextCase {
        int (*get)(TknContext*, char*, int);
        const char* expected;
    };
    const TextCase texts[] = {{TknGetOrigin, "origin"},  {TknGetDest, "dest"},
                              {TknGetName, "Batch38"},   {TknGetFirstToken, "000000000001"},
                              {TknGetLastToken, "000000000009"}, {TknGetPurpose, "purpose"}};
    for (const TextCase& k : texts) {
        // The size passed to a text getter counts characters without the terminating zero, so the
        // buffer needs one byte more: 129 for 128 here, 33 for 32 and 49 for 48 below.
        char out[129];
        EXPECT_EQ(k.get(c.get(), out, 128), kTknOk);
        EXPECT_STREQ(out, k.expected);
    }
    char secret[33];
    EXPECT_EQ(TknGetSecret(c.get(), secret, 32), kTknOk);
    // The getter hands out the secret in its 24-character text form, not as the 16 raw bytes held
    // in BatchSecret.
    EXPECT_EQ(std::strlen(secret), 24u);
    TknDateTime got{};
    ASSERT_EQ(TknGetDefBirth(c.get(), &got), kTknOk);
    EXPECT_EQ((std::vector<int>{got.year, got.month, got.day}), (std::vector<int>{2015, 6, 30}));
    ASSERT_EQ(TknGetDefDeath(c.get(), &got), kTknOk);
    EXPECT_EQ((std::vector<int>{got.year, got.month, got.day}), (std::vector<int>{2031, 12, 31}));
    char name[49];
    char value[513];
    // The position in the list is kept in the context, so First has to come before Next.
    // Attributes come back in the order they were added, the enciphered one as clear text, and the
    // call after the last one returns kTknErrNoMoreData.
    ASSERT_EQ(TknFirstBatchAttribute(c.get(), name, 48, value, 512), kTknOk);
    EXPECT_STREQ(name, "Plain");
    EXPECT_STREQ(value, "value");
    ASSERT_EQ(TknNextBatchAttribute(c.get(), name, 48, value, 512), kTknOk);
    EXPECT_STREQ(name, "Hidden");
    EXPECT_STREQ(value, "secret value");
    EXPECT_EQ(TknNextBatchAttribute(c.get(), name, 48, value, 512), kTknErrNoMoreData);
}

// How one element's text reads, each case in a header sealed again after the edit.
TEST(TknHeader, ElementTextsReadAsTheFormatSays) {
    zel::test::TempDir dir;
    const auto base = dir / "base.tvtid";
    const std::string file = writeHeader(base, [](TknContext* ctx) { EXPECT_EQ(TknSetName(ctx, "Batch38"), kTknOk); });
    struct Case {
        const char* label;
        std::string edited;
        int (*get)(TknContext*, int*);
        int rc;
        int value;
    };
    // Decimal text is read up to the first character that does not fit: \" 12x\" gives 12 and
    // \"abc\" gives 0, both with kTknOk. Thirteen digits give 0 rather than a cut or overflowed
    // number. The form factor is read as 32-bit hexadecimal, so fffffffe is -2, and there
    // unreadable or empty text counts as not set. A stored -1 equals the marker for an unset
    // field, so DefDigits -1 also reads as not set.
    const Case cases[] = {
        {"Version abc", withHeaderElement(file, "Version", "abc"), TknGetVersion, kTknOk, 0},
        {"Version 13 digits", withHeaderElement(file, "Version", "1234567890123"), TknGetVersion, kTknOk, 0},
        {"Version 12 digits", withHeaderElement(file, "Version", "-00000000042"), TknGetVersion, kTknOk, -42},
        {"Version 12x", withHeaderElement(file, "Version", " 12x"), TknGetVersion, kTknOk, 12},
        {"Version absent", withoutHeaderElement(file, "Version"), TknGetVersion, kTknErrNotSet, -1},
        {"NumTokens 13 digits", withHeaderElement(file, "NumTokens", "1000000000000"), TknGetNumTokens, kTknOk, 0},
        {"DefFormFactor 0000000A", withHeaderElement(file, "DefFormFactor", "0000000A"), TknGetDefFormFactor, kTknOk, 10},
        {"DefFormFactor 0x1F", withHeaderElement(file, "DefFormFactor", "0x1F"), TknGetDefFormFactor, kTknOk, 31},
        {"DefFormFactor fffffffe", withHeaderElement(file, "DefFormFactor", "fffffffe"), TknGetDefFormFactor, kTknOk, -2},
        {"DefFormFactor xyz", withHeaderElement(file, "DefFormFactor", "xyz"), TknGetDefFormFactor, kTknErrNotSet, -1},
        {"DefFormFactor empty", withHeaderElement(file, "DefFormFactor", ""), TknGetDefFormFactor, kTknErrNotSet, -1},
        {"DefDigits -1", withHeaderElement(file, "DefDigits", "-1"), TknGetDefDigits, kTknErrNotSet, -1},
    };
    for (const Case& k : cases) {
        const auto path = dir / "edited.tvtid";
        zel::test::writeFile(path, k.edited);
        Context c;
        // Odd element text does not stop the file from opening; it shows only in what the getter
        // returns.
        ASSERT_EQ(openRead(c, path), kTknOk) << k.label;
        // 99 is not expected by any case, which proves that the getter stores -1 even when it
        // returns kTknErrNotSet.
        int value = 99;
        EXPECT_EQ(k.get(c.get(), &value), k.rc) << k.label;
        EXPECT_EQ(value, k.value) << k.label;
    }
}

TEST(TknHeader, DatesReadAndWriteBackInFullForm) {
    zel::test::TempDir dir;
    const std::string file = writeHeader(dir / "d.tvtid", [](TknContext* ctx) { EXPECT_EQ(TknSetName(ctx, "Batch38"), kTknOk); });
    const auto path = dir / "edited.tvtid";
    // Neither date is in the written header, so both are added before the MAC. The outer call
    // seals last, over both edits, which replaces the MAC made by the inner one.
    zel::test::writeFile(path, withHeaderElement(withHeaderElement(file, "DefBirth", "2015/6/30"), "DefDeath", "junk"));
    // Lives outside the block because the date read here is written again by the second batch
    // below.
    TknDateTime birth{};
    {
        Context c;
        ASSERT_EQ(openRead(c, path), kTknOk);
        ASSERT_EQ(TknGetDefBirth(c.get(), &birth), kTknOk);
        EXPECT_EQ((std::vector<int>{birth.year, birth.month, birth.day, birth.hour}), (std::vector<int>{2015, 6, 30, 0}));
        TknDateTime death{};
        EXPECT_EQ(TknGetDefDeath(c.get(), &death), kTknErrNotSet);
        // A year of -1 marks an unset date. Text that is no date therefore leaves the field unset
        // without failing the open.
        EXPECT_EQ(death.year, -1);
    }
    const std::string written = writeHeader(dir / "again.tvtid", [&](TknContext* ctx) {
        EXPECT_EQ(TknSetName(ctx, "Batch38"), kTknOk);
        EXPECT_EQ(TknSetDefBirth(ctx, &birth), kTknOk);
    });
    // The month read from the single digit 6 is written with two digits. DefDeath was not set in
    // this batch, so its element is left out altogether.
    EXPECT_NE(written.find("<DefBirth>2015/06/30</DefBirth>"), std::string::npos);
    EXPECT_EQ(written.find("DefDeath"), std::string::npos);
}

// The reader takes elements in any order under a MAC over that order; exchanging two elements
// of a sealed header, or a Name the field cannot hold, breaks the MAC check (-22).
TEST(TknHeader, OrderIsFreeUnderItsMacAndNameLimitBreaksTheKeys) {
    zel::test::TempDir dir;
    const std::string file = writeHeader(dir / "o.tvtid", [](TknContext* ctx) {
        EXPECT_EQ(TknSetName(ctx, "Batch38"), kTknOk);
        EXPECT_EQ(TknSetOrigin(ctx, "origin"), kTknOk);
        EXPECT_EQ(TknSetDefDigits(ctx, 6), kTknOk);
    });
    const std::string origin = tkn_test::elementText(file, "Origin");
    const std::string digits = tkn_test::elementText(file, "DefDigits");
    std::string swapped = file;
    // The placeholder keeps the two texts apart. Putting DefDigits there directly would leave two
    // equal elements, and the next search would find the wrong one. The 10 two lines down is the
    // placeholder's length.
    swapped.replace(swapped.find(origin), origin.size(), "@@ORIGIN@@");
    swapped.replace(swapped.find(digits), digits.size(), origin);
    swapped.replace(swapped.find("@@ORIGIN@@"), 10, digits);
    ASSERT_NE(swapped, file);
    const auto path = dir / "edited.tvtid";
    // The 33-character Name fails although it is sealed again, because the limit is 32. A second
    // Name sits after the first and is covered by the new MAC, so the file opens and the first one
    // keeps its value.
    const struct {
        const char* label;
        std::string text;
        int rc;
    } cases[] = {
        {"as written", file, kTknOk},
        {"swapped", swapped, kTknErrHeaderMac},
        {"swapped and sealed", tkn_test::resealHeader(swapped, tkn_test::chosenSecret()), kTknOk},
        {"33-character Name", withHeaderElement(file, "Name", std::string(33, 'N')), kTknErrHeaderMac},
        {"second Name", [&] {
             std::string s = file;
             s.insert(s.find("        <HeaderMAC>"), "        <Name>Other</Name>\n");
             return tkn_test::resealHeader(s, tkn_test::chosenSecret());
         }(), kTknOk},
    };
    for (const auto& k : cases) {
        zel::test::writeFile(path, k.text);
        Context c;
        EXPECT_EQ(openRead(c, path), k.rc) << k.label;
        if (k.rc == kTknOk) {
            char name[33];
            int value = 0;
            EXPECT_EQ(TknGetName(c.get(), name, 32), kTknOk);
            EXPECT_STREQ(name, "Batch38") << k.label;
            EXPECT_EQ(TknGetDefDigits(c.get(), &value), kTknOk);
            EXPECT_EQ(value, 6) << k.label;
        }
    }
}

// The attribute that has a child still counts (it qualifies); the list ends at its child.
TEST(TknHeader, BatchAttributesStopAtOneHundredAndAtAChildElement) {
    zel::test::TempDir dir;
    const std::string file = writeHeader(dir / "a.tvtid", [](TknContext* ctx) {
        EXPECT_EQ(TknSetName(ctx, "Batch38"), kTknOk);
        // A0 to A99 fill the list, and the setter refuses the next one. The reader is more lenient
        // with the 101st element inserted below: it opens the file and keeps the first 100.
        for (int i = 0; i < 100; ++i) EXPECT_EQ(TknAddBatchAttribute(ctx, ("A" + std::to_string(i)).c_str(), "v", 0), kTknOk);
        EXPECT_EQ(TknAddBatchAttribute(ctx, "A100", "v", 0), kTknErrNoMoreData);
    });
    std::string more = file;
    more.insert(more.find("        </BatchAttributes>"), "            <A100>v</A100>\n");
    std::string nested = file;
    const std::string third = tkn_test::elementText(nested, "A2");
    // A2 is the third attribute, after A0 and A1. Giving it a child ends the list there with a
    // count of 3, so the 97 attributes behind it are not read, yet the file still opens.
    nested.replace(nested.find(third), third.size(), "<A2>\n                <Inner>x</Inner>\n            </A2>");
    const auto path = dir / "edited.tvtid";
    const struct {
        const char* label;
        std::string text;
        int count;
    } cases[] = {{"101 attributes", tkn_test::resealHeader(more, tkn_test::chosenSecret()), 100},
                 {"a child element", tkn_test::resealHeader(nested, tkn_test::chosenSecret()), 3}};
    for (const auto& k : cases) {
        zel::test::writeFile(path, k.text);
        Context c;
        ASSERT_EQ(openRead(c, path), kTknOk) << k.label;
        int count = 0;
        EXPECT_EQ(TknGetBatchAttributeCount(c.get(), &count), kTknOk);
        EXPECT_EQ(count, k.count) << k.label;
    }
}

TEST(TknHeaderAccessors, RangesLimitsAndTheDefaultRule) {
    Context c;
    TknContext* ctx = c.get();
    // Digits are accepted from 4 to 8: 3 and 9 fail here, 4 passes, and 8 passes further down.
    // Revision and Version accept negative numbers. No record value has been set yet, so
    // kTknErrDefaultLate cannot get in the way of the range codes.
    const struct {
        int (*set)(TknContext*, int);
        int value;
        int rc;
    } sets[] = {{TknSetDefDigits, 3, kTknErrRange},   {TknSetDefDigits, 9, kTknErrRange},
                {TknSetDefDigits, -1, kTknErrRange},  {TknSetDefDigits, 4, kTknOk},
                {TknSetDefInterval, 9, kTknErrRange}, {TknSetDefInterval, 86401, kTknErrRange},
                {TknSetDefAlg, 2, kTknErrRange},      {TknSetDefMode, 4, kTknErrRange},
                {TknSetDefPrecision, 86401, kTknErrRange}, {TknSetDefSmallWin, 43201, kTknErrRange},
                {TknSetDefProtLevel, 6, kTknErrRange}, {TknSetDefRevision, -7, kTknOk},
                {TknSetFlavour, 2, kTknErrRange},     {TknSetVersion, -9, kTknOk}};
    for (const auto& s : sets) EXPECT_EQ(s.set(ctx, s.value), s.rc) << s.value;

    char out[40];
    EXPECT_EQ(TknGetName(ctx, out, 32), kTknErrNotSet);
    EXPECT_EQ(TknSetOrigin(ctx, std::string(32, 'o').c_str()), kTknOk);
    EXPECT_EQ(TknGetOrigin(ctx, out, 32), kTknOk);
    EXPECT_EQ(std::string(out), std::string(32, 'o'));
    // One character too few for the 32 stored: the getter reports it and leaves an empty string
    // rather than a shortened one.
    EXPECT_EQ(TknGetOrigin(ctx, out, 31), kTknErrFieldTooLong);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(TknSetOrigin(ctx, std::string(33, 'o').c_str()), kTknErrFieldTooLong);
    EXPECT_EQ(TknSetOrigin(ctx, nullptr), kTknErrEmpty);
    EXPECT_EQ(TknSetName(ctx, std::string(33, 'n').c_str()), kTknErrFieldTooLong);

    // Setting a record value equal to the default stores nothing but closes the defaults.
    EXPECT_EQ(TknSetDefDigits(ctx, 8), kTknOk);
    EXPECT_EQ(TknSetDigits(ctx, 8), kTknOk);
    // -1 means the record has no value of its own, so it goes on relying on the header's 8. That
    // is why a later change of the default has to be refused: it would silently change this
    // record.
    EXPECT_EQ(ctx->Record.Digits, -1);
    EXPECT_EQ(TknSetDefDigits(ctx, 6), kTknErrDefaultLate);
    TknDateTime date{2020, 1, 1, 0, 0, 0, 0, 3, 1};
    EXPECT_EQ(TknSetDefBirth(ctx, &date), kTknErrDefaultLate);
    // The null pointer is checked before the lateness of the call, so this code comes back even
    // though the defaults are already closed.
    EXPECT_EQ(TknSetDefBirth(ctx, nullptr), kTknErrTreeFull);
    // The token count, the version and the flavour are not defaults for record fields, so they can
    // still be set after a record value.
    EXPECT_EQ(TknSetNumTokens(ctx, 3), kTknOk);
    EXPECT_EQ(TknSetVersion(ctx, 2), kTknOk);
    EXPECT_EQ(TknSetFlavour(ctx, 1), kTknOk);
}

// A failed entropy draw in TknSetName is reported and changes nothing.
TEST(TknHeaderAccessors, NameSetterReportsAFailedDraw) {
    ChosenEntropy entropy(tkn_test::chosenSecret());
    Context c;
    ASSERT_EQ(TknSetName(c.get(), "First"), kTknOk);
    // A copy, since BatchSecret is a buffer inside the context that a successful TknSetName would
    // overwrite.
    const std::vector<std::uint8_t> secret(c->BatchSecret, c->BatchSecret + 16);
    EXPECT_EQ(secret, tkn_test::chosenSecret());
    entropy.failNext(1);
    // Naming the batch draws a new secret. When the draw fails, the old name and the old secret
    // both stay, so the two still belong together.
    EXPECT_EQ(TknSetName(c.get(), "Second"), kTknErrEntropy);
    EXPECT_STREQ(c->Name, "First");
    EXPECT_EQ(std::vector<std::uint8_t>(c->BatchSecret, c->BatchSecret + 16), secret);
}
