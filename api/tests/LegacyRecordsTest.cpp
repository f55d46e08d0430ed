// Filling the old device record from a token's attributes and a calculation, field group by
// field group.

#include "LegacyRecords.h"

#include "engine/codes/Passcode.h"
#include "engine/tokens/TokenAttributes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Api;

ZtpBytes bytes(const std::string& text) {
    return ZtpBytes(reinterpret_cast<const unsigned char*>(text.data()), static_cast<unsigned>(text.size()));
}

// Filling the record with 'x' means every terminator a test sees was written by the call. With a
// zeroed record, a missing one would go unnoticed.
struct Filled {
    tagLEGACYDEVICEINFO record;
    Filled() { std::memset(&record, 'x', sizeof record); }
};

TEST(LegacyRecords, UserNameIsFirstBlankLastCutTo19Bytes) {
    struct Case {
        std::string first;
        std::string last;
        std::string name;
    };
    // The last row reaches the limit: "Bartholomew" (11) and the blank (1) leave room for 7 bytes
    // of the last name, "Feather". The empty row shows that the blank is written even between two
    // empty names.
    const Case cases[] = {
        {"Ada", "Byron", "Ada Byron"},
        {"", "", " "},
        {"Bartholomew", "Featherstonehaugh", "Bartholomew Feather"},
    };
    for (const Case& c : cases) {
        TokenAttributes token;
        token.setSerialNumber(bytes("1000"));
        token.setFirstName(bytes(c.first));
        token.setLastName(bytes(c.last));
        Filled f;
        writeLegacyToken(&f.record, &token);
        EXPECT_STREQ(f.record.userName, c.name.c_str());
        EXPECT_EQ(f.record.nameEnd, 0);
    }
}

TEST(LegacyRecords, CodesAreCutTo19Bytes) {
    // The first code has 22 digits, so its last three are lost; the second fits and comes through
    // whole.
    const Passcode codes("1234567890123456789012", "98765", "1", "2", 30);
    Filled f;
    writeLegacyCodes(&f.record, &codes);
    EXPECT_STREQ(f.record.passcode, "1234567890123456789");
    EXPECT_STREQ(f.record.nextPasscode, "98765");
}

TEST(LegacyRecords, ErrorTextIsCutTo23Bytes) {
    Filled f;
    // Of the 40 bytes passed in, 23 remain.
    writeLegacyError(&f.record, 1, QByteArray(40, 'e'));
    EXPECT_EQ(f.record.errorCode, 1);
    EXPECT_EQ(std::string(f.record.errorText), std::string(23, 'e'));
}

}  // namespace
