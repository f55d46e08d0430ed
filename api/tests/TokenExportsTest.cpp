// Token enumeration, selection, relabelling, deletion and refresh through the public API.

#include "ApiTestFixture.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

using zel::test::ApiTest;

// Exercises the token calls of the C interface over a fixture whose store a holds tokens 2000 and
// 1000, in that order, and whose store b holds 3000. A test arranges store contents, the default
// token or policies, opens a session, makes its calls, and then checks the return values together
// with lastError and defaultToken. Contents and defaults that loading should see are set before
// open. Since a recorded error stays with its session, a test often opens a fresh one before
// checking another code.
struct Listing {
    BOOL result = 0;
    INT count = -1;
    INT selected = -1;
    std::vector<tagTOKENBASICINFO> records;
};

// Asks twice: the first call has no buffer, so it fails but fills in the count and the bytes
// needed; the second gets exactly that room. With no tokens the second call is skipped and the
// first call's result stands.
Listing listTokens(int h) {
    Listing l;
    UINT size = 0;
    l.result = EnumToken(h, &l.count, &l.selected, nullptr, &size);
    if (l.result == 0 && l.count > 0) {
        // The size is in bytes, so three tokens of 124 bytes give 372 / 124 = 3 records.
        l.records.resize(size / sizeof(tagTOKENBASICINFO));
        l.result = EnumToken(h, &l.count, &l.selected, l.records.data(), &size);
    }
    return l;
}

// The selection is reported as an index into the listing, not as a serial. An index left at -1
// turns into a huge unsigned value, so at() throws instead of reading outside the records.
std::string selectedOf(const Listing& l) {
    return l.count > 0 ? std::string(l.records.at(static_cast<std::size_t>(l.selected)).serialNumber) : "";
}

TEST_F(ApiTest, TheSizeProtocol) {
    const int h = open();
    INT count = -1;
    INT selected = -1;
    UINT size = 0;
    EXPECT_EQ(EnumToken(h, &count, &selected, nullptr, &size), 0);
    EXPECT_EQ(count, 3);
    // The literal 124 pins the record's size for clients; sizeof would change along with the
    // struct and hide a layout change.
    EXPECT_EQ(size, 3 * 124u);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BUFFER_TOO_SMALL);

    tagTOKENBASICINFO records[4];
    // With each byte 0x5a, an untouched record's four-byte size field reads 0x5a5a5a5a, which
    // tells written records from unwritten ones.
    std::memset(records, 0x5a, sizeof records);
    // 371 bytes would hold two whole records, yet none is written: the listing is given complete
    // or not at all.
    size = 3 * 124 - 1;  // one byte short
    EXPECT_EQ(EnumToken(h, &count, &selected, records, &size), 0);
    EXPECT_EQ(size, 3 * 124u);
    EXPECT_EQ(records[0].size, 0x5a5a5a5a);  // nothing written

    // Room for four records, 496 bytes, takes the three tokens; the fourth record keeps its
    // pattern and the size is not lowered to 372.
    size = sizeof records;
    ASSERT_EQ(EnumToken(h, &count, &selected, records, &size), 1);
    EXPECT_EQ(size, sizeof records);  // left unchanged
    EXPECT_EQ(records[3].size, 0x5a5a5a5a);
    // Store a holds 2000 ahead of 1000, so this order comes from sorting and not from the order in
    // the stores.
    const char* serials[] = {"1000", "2000", "3000"};  // ascending serial order
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(records[i].size, 124);
        EXPECT_STREQ(records[i].serialNumber, serials[i]);
    }

    UINT extendedSize = 0;
    EXPECT_EQ(EnumTokenExtendedInfo(h, &count, nullptr, &extendedSize), 0);
    EXPECT_EQ(extendedSize, 3 * sizeof(tagTOKENEXTENDEDINFO));
    std::vector<tagTOKENEXTENDEDINFO> extended(3);
    ASSERT_EQ(EnumTokenExtendedInfo(h, &count, extended.data(), &extendedSize), 1);
    EXPECT_STREQ(extended[2].serialNumber, "3000");
    EXPECT_STREQ(extended[2].label, "label of 3000");
    EXPECT_EQ(extended[2].pinRequired, 1);
    EXPECT_EQ(extended[2].fobStyle, 1);
}

TEST_F(ApiTest, ANullRecordBufferThatClaimsRoomRecords12) {
    const int h = open();
    INT count = 0;
    INT selected = 0;
    // A null buffer with size 0 is a request for the size, but a null buffer with ten records of
    // claimed room is a contradiction and counts as a bad argument.
    UINT size = 10 * sizeof(tagTOKENBASICINFO);
    EXPECT_EQ(EnumToken(h, &count, &selected, nullptr, &size), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_ARGUMENT);
    // A new session, so the second code cannot be one left over from the first call.
    const int g = open();
    size = 10 * sizeof(tagTOKENEXTENDEDINFO);
    EXPECT_EQ(EnumTokenExtendedInfo(g, &count, nullptr, &size), 0);
    EXPECT_EQ(lastError(g), KELBIN32_ERROR_BAD_ARGUMENT);
}

TEST_F(ApiTest, AUserIdIsCutTo23Bytes) {
    // Index 1 in the store is serial 1000, which the sorted listing puts at index 0.
    a->tokens[1].userId = std::string(30, 'u');
    const int h = open();
    Listing l = listTokens(h);
    ASSERT_EQ(l.result, 1);
    EXPECT_EQ(std::string(l.records[0].userId), std::string(23, 'u'));
    // The rest of the field must be zero to its end, not just the byte after the text.
    for (std::size_t i = 23; i < sizeof l.records[0].userId; ++i) EXPECT_EQ(l.records[0].userId[i], 0);
}

TEST_F(ApiTest, EnumerationSelectsTheDefaultTokenWhenNothingIsSelected) {
    setDefaultToken("2000");
    const int h = open();  // loading selects the DefaultToken
    Listing l = listTokens(h);
    ASSERT_EQ(l.result, 1);
    // The sorted serials are 1000, 2000, 3000, so 2000 stands at index 1.
    EXPECT_EQ(l.selected, 1);
    EXPECT_EQ(selectedOf(l), "2000");
}

TEST_F(ApiTest, EnumerationFallsBackToTheFirstToken) {
    setDefaultToken("");
    const int h = open();
    Listing l = listTokens(h);
    EXPECT_EQ(l.selected, 0);
    // The fallback is also written back: the first token becomes the stored default.
    EXPECT_EQ(defaultToken(), "1000");
}

TEST_F(ApiTest, ADefaultTokenThatCannotBeSelectedFallsBackToTheFirstSelectable) {
    a->tokens[0].serial = "abc2000";
    setDefaultToken("ABC2000");  // matches "abc2000" ignoring case, but selecting is exact
    const int h = open();
    Listing l = listTokens(h);
    ASSERT_EQ(l.result, 1);
    EXPECT_EQ(l.selected, 0);
    EXPECT_EQ(selectedOf(l), "1000");
    EXPECT_EQ(defaultToken(), "1000");
    // The listing succeeds, yet the failed attempt to select the default stays recorded as the
    // session's error.
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_NO_SUCH_TOKEN);
}

TEST_F(ApiTest, LookupsLeaveTheSelectionAndRecordNothing) {
    a->tokens[1].deathDate = "20301231";
    const int h = open();
    ASSERT_EQ(SelectToken(h, "2000", 0, 0), 1);
    tagTOKENEXTENDEDINFO record;
    ASSERT_EQ(GetTokenExtendedInfo(h, "1000", &record), 1);
    EXPECT_STREQ(record.serialNumber, "1000");
    // The date is eight characters with no terminator, so the string below is built with an
    // explicit length.
    char death[8];
    ASSERT_EQ(GetTokenExpirationDate(h, "1000", death), 1);
    EXPECT_EQ(std::string(death, 8), "20301231");
    // Looking up 1000 twice has not moved the selection away from 2000.
    EXPECT_EQ(defaultToken(), "2000");

    // The fill shows that a failed lookup leaves the caller's buffer untouched.
    std::memset(death, 'x', sizeof death);
    EXPECT_EQ(GetTokenExpirationDate(h, "4000", death), 0);
    EXPECT_EQ(std::string(death, 8), "xxxxxxxx");
    EXPECT_EQ(GetTokenExtendedInfo(h, "4000", &record), 0);
    EXPECT_EQ(lastError(h), 0);
}

TEST_F(ApiTest, SelectingAnUnknownSerialRecords16) {
    const int h = open();
    EXPECT_EQ(SelectToken(h, "4000", 0, 0), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_NO_SUCH_TOKEN);
    // Nonzero values in the last two arguments do not stop the selection, which becomes the new
    // default.
    EXPECT_EQ(SelectToken(h, "3000", 7, 9), 1);
    EXPECT_EQ(defaultToken(), "3000");
}

TEST_F(ApiTest, LabelLimits) {
    const int h = open();
    const int other = open();
    // The longest label, 255 bytes of UTF-8 ending in a two-byte character, is kept whole by
    // the store and read the same in the session that changed it and in every other.
    const std::string longest = std::string(253, 'l') + "\xc3\xa9";
    EXPECT_EQ(SetTokenLabel(h, "2000", longest.c_str()), 1);
    const std::string kept = longest;
    EXPECT_EQ(a->tokens[0].label, kept);
    for (const int session : {h, other}) {
        tagTOKENEXTENDEDINFO record{};
        ASSERT_EQ(GetTokenExtendedInfo(session, "2000", &record), 1);
        EXPECT_EQ(std::string(record.label), kept) << "session " << session;
    }
    const std::string tooLong = std::string(254, 'l') + "\xc3\xa9";  // 256 bytes
    // Moving the selection to 1000 first makes the check below meaningful: only the refused label
    // call can have brought it back to 2000.
    EXPECT_EQ(SelectToken(h, "1000", 0, 0), 1);
    EXPECT_EQ(SetTokenLabel(h, "2000", tooLong.c_str()), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(defaultToken(), "2000");  // the named token stays selected
    EXPECT_EQ(a->tokens[0].label, kept);

    const int g = open();
    EXPECT_EQ(SetTokenLabel(g, "2000", ""), 0);
    EXPECT_EQ(lastError(g), KELBIN32_ERROR_BAD_ARGUMENT);
    // Multi-byte UTF-8: 128 two-byte characters make 256 bytes.
    std::string wide;
    // The limit counts bytes, not characters: 128 characters would fit, but their 256 bytes are
    // one too many.
    for (int i = 0; i < 128; ++i) wide += "\xc3\xa9";
    const int w = open();
    EXPECT_EQ(SetTokenLabel(w, "2000", wide.c_str()), 0);
    EXPECT_EQ(lastError(w), KELBIN32_ERROR_BAD_ARGUMENT);
    EXPECT_EQ(SetTokenLabel(w, "4000", "x"), 0);
    EXPECT_EQ(lastError(w), KELBIN32_ERROR_NO_SUCH_TOKEN);
}

TEST_F(ApiTest, PoliciesRefuseWithoutAnError) {
    const int h = open();
    // The policies are set after the session was opened and still apply, so they take effect
    // without reopening.
    setPolicy("DisableChangeTokenName", true);
    setPolicy("DisableDeleteToken", true);
    EXPECT_EQ(SetTokenLabel(h, "2000", "new"), 0);
    EXPECT_EQ(DeleteToken(h, "2000"), 0);
    EXPECT_EQ(SetTokenLabel(h, nullptr, nullptr), 0);  // refused before the arguments are looked at
    EXPECT_EQ(lastError(h), 0);
    EXPECT_EQ(a->tokens.size(), 2u);
    EXPECT_EQ(a->tokens[0].label, "label of 2000");
}

TEST_F(ApiTest, DeletingAnotherTokenKeepsTheSelection) {
    const int h = open();
    ASSERT_EQ(SelectToken(h, "3000", 0, 0), 1);
    ASSERT_EQ(DeleteToken(h, "2000"), 1);
    EXPECT_EQ(a->tokens.size(), 1u);
    EXPECT_EQ(defaultToken(), "3000");
    // The removal shifts 3000 from index 2 to index 1, so the selection is compared by serial
    // rather than by index.
    Listing l = listTokens(h);
    EXPECT_EQ(l.count, 2);
    EXPECT_EQ(selectedOf(l), "3000");

    EXPECT_EQ(DeleteToken(h, "4000"), 0);
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_NO_SUCH_TOKEN);
    EXPECT_EQ(defaultToken(), "3000");
}

TEST_F(ApiTest, DeletingTheSelectedTokenMovesTheSelectionOnRefresh) {
    const int h = open();
    ASSERT_EQ(SelectToken(h, "2000", 0, 0), 1);
    ASSERT_EQ(DeleteToken(h, "2000"), 1);
    // Neither 0 nor 1, so the checks below can only pass if the call wrote its answer.
    BYTE changed = 7;
    ASSERT_EQ(RefreshTokens(h, 0, &changed), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(defaultToken(), "1000");
    // The refresh returns 1 and still records that the selected token was gone; success and a
    // recorded error can go together.
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_SELECTION_GONE);
}

TEST_F(ApiTest, RefreshAfterAnotherProgramRemovedTheSelectedToken) {
    const int h = open();
    ASSERT_EQ(SelectToken(h, "3000", 0, 0), 1);
    BYTE changed = 7;
    // With nothing altered in the stores the flag must be 0, so the 1 after the removal comes from
    // the removal itself.
    ASSERT_EQ(RefreshTokens(h, 0, &changed), 1);
    EXPECT_EQ(changed, 0);
    b->tokens.clear();  // gone behind the session's back
    ASSERT_EQ(RefreshTokens(h, 0, &changed), 1);
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(listTokens(h).count, 2);
}

TEST_F(ApiTest, AnUnknownSerialLookupLeavesThePreviousError) {
    const int h = open();
    EXPECT_EQ(SelectToken(h, "4000", 0, 0), 0);
    char death[8];
    EXPECT_EQ(GetTokenExpirationDate(h, "5000", death), 0);
    // The code recorded for 4000 survives the failed lookup of 5000, so a miss does not clear an
    // error. That a miss records none is shown by the lookup test in which the code stays 0.
    EXPECT_EQ(lastError(h), KELBIN32_ERROR_NO_SUCH_TOKEN);
}

}  // namespace
