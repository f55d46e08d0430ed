// Serials as the provider lists them: a serial finds exactly one key (of keys spelt alike, the
// first is listed and the later ones left out with a log line), and the room of the public API's
// record is counted in the characters it writes, one byte each, not in the bytes of UTF-8.

#include "PluginHost.h"

#include "brandle/P11TokenData.h"
#include "plugin/ZtpQString.h"

#include <p11-kit/pkcs11.h>

#include <QString>

#include <string>
#include <vector>

using namespace zel::test;
using ZEL::Tavolix::IZelTokenProvider;
using ZEL::Tavolix::ZelTokenData;

namespace {

using Id = std::vector<unsigned char>;

// Each byte as its Latin-1 character, in UTF-8: below 0x80 the byte itself, above it two bytes.
std::string utf8OfLatin1(const Id& bytes) {
    std::string out;
    for (unsigned char b : bytes) {
        if (b < 0x80) {
            out += static_cast<char>(b);
        } else {
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

Id repeated(const Id& piece, std::size_t times) {
    Id out;
    for (std::size_t i = 0; i < times; ++i) out.insert(out.end(), piece.begin(), piece.end());
    return out;
}

// A present slot with one OTP key of the given identifier, signing `code`.
void addKeyWithId(unsigned long slot, const Id& id, const char* code, unsigned long interval, unsigned long digits) {
    fake_otp_add_slot(slot, FAKE_OTP_SLOT_PRESENT);
    const unsigned long key =
        fake_otp_add_key(slot, kOtpKeyTypeNumber, "x", "key", interval, digits, kFarAhead, kLongAgo, 0);
    fake_otp_set_attribute(key, CKA_ID, id.data(), static_cast<unsigned long>(id.size()));
    fake_otp_script_codes(key, code);
}

struct Listed {
    std::string serial;
    int interval;
    int digits;
    bool operator==(const Listed&) const = default;
};

std::vector<Listed> listed(IZelTokenProvider* provider) {
    std::vector<Listed> out;
    for (ZelTokenData* t = provider->first(); t != nullptr; t = provider->next()) {
        out.push_back({textOf(t->serialNumber()), t->interval(), t->digits()});
    }
    return out;
}

// The code of the serial as the engine hands it back: the listed bytes read as UTF-8 and
// written again.
std::string codeOf(IZelTokenProvider* provider, const std::string& serial) {
    const Bytes asked = Bytes::fromQString(ZEL::Tavolix::ztpToQString(bytesOf(serial)));
    int seconds = 0;
    Bytes code;
    if (provider->getTokenCode(asked, Bytes(), &seconds, &code, false) != 0) return "(no code)";
    return textOf(code);
}

using P11SerialListing = PluginHostTest;

// Two keys whose identifiers the public API would spell alike, then a third of its own. The
// first key is listed with its own attributes and its own code; the second is left out and the
// log says so; the third is listed after it.
TEST_F(P11SerialListing, OfKeysSpeltAlikeTheFirstIsListedAndGivesItsOwnCode) {
    struct Case {
        const char* name;
        Id first;
        Id second;
        std::string spelling;  // UTF-8, as the engine is given it
    };
    const Case cases[] = {
        {"the byte E9, then the UTF-8 of U+00E9", {0xE9}, {0xC3, 0xA9}, "\xC3\xA9"},
        {"the UTF-8 of U+00E9, then the byte E9", {0xC3, 0xA9}, {0xE9}, "\xC3\xA9"},
        {"the UTF-8 of U+20AC, then the UTF-8 of its three bytes as Latin-1",
         {0xE2, 0x82, 0xAC},
         {0xC3, 0xA2, 0xC2, 0x82, 0xC2, 0xAC},
         "\xC3\xA2\xC2\x82\xC2\xAC"},
        {"two identifiers alike up to a zero byte", {0x41, 0x42, 0x00, 0x01}, {0x41, 0x42, 0x00, 0x02}, "AB"},
        {"the same identifier on two devices", {'H', 'W', '-', '7'}, {'H', 'W', '-', '7'}, "HW-7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_otp_reset();
        std::vector<QString> logged;
        ZEL::Brandle::setPluginLogSink([&](const QString& line) { logged.push_back(line); });
        addKeyWithId(1, c.first, "111111", 30, 6);
        addKeyWithId(2, c.second, "22222222", 60, 8);
        addKeyWithId(3, {'A', 'F', 'T', 'E', 'R'}, "333333", 45, 6);
        {
            HeldProvider held(&callback);
            ASSERT_NE(held.provider, nullptr);
            const std::vector<Listed> expected = {{c.spelling, 30, 6}, {"AFTER", 45, 6}};
            EXPECT_EQ(listed(held.provider), expected);
            std::size_t count = 0;
            EXPECT_EQ(held.provider->tokenCount(&count), 0);
            EXPECT_EQ(count, 2u);
            EXPECT_EQ(codeOf(held.provider, c.spelling), "111111") << "the first key's own code";
            EXPECT_EQ(codeOf(held.provider, "AFTER"), "333333");
        }
        ZEL::Brandle::setPluginLogSink(nullptr);
        ASSERT_EQ(logged.size(), 1u) << "one line for the key left out, at the one listing";
        EXPECT_TRUE(logged[0].contains("slot 2 is left out")) << logged[0].toStdString();
        EXPECT_TRUE(logged[0].contains("slot 1")) << logged[0].toStdString();
    }
}

// The public API writes a serial one byte per character into a field of 23 and the terminator.
// A key-hash identifier of 20 bytes, high bytes among them, is 20 characters and is listed;
// UTF-8 that reads as 23 characters is listed whatever its bytes; 24 characters are not.
TEST_F(P11SerialListing, TheRoomOfASerialIsCountedInTheCharactersTheApiWrites) {
    // SHA-1 of "abc" (FIPS 180-2): not UTF-8, nine bytes above 0x7F, none zero.
    const Id keyHash = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                        0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    const Id utf8OfE9 = {0xC3, 0xA9};
    // Eight characters, a zero byte, then `size` bytes in all: the bytes past the zero are no
    // part of the serial; only a bound on what a module makes the plug-in hold refuses them.
    const auto cutAfterEight = [](std::size_t size) {
        Id id(8, 'K');
        id.resize(size, 0xA5);
        id[8] = 0;
        return id;
    };
    struct Case {
        const char* name;
        Id id;
        std::string spelling;  // empty: left out
    };
    const Case cases[] = {
        {"a 20-byte key hash", keyHash, utf8OfLatin1(keyHash)},
        {"23 high bytes", Id(23, 0xE9), utf8OfLatin1(Id(23, 0xE9))},
        {"24 high bytes", Id(24, 0xE9), ""},
        {"24 plain bytes", Id(24, 'x'), ""},
        {"12 characters of UTF-8 in 24 bytes", repeated(utf8OfE9, 12), utf8OfLatin1(Id(12, 0xE9))},
        {"23 characters of UTF-8 in 46 bytes", repeated(utf8OfE9, 23), utf8OfLatin1(Id(23, 0xE9))},
        {"24 characters of UTF-8 in 48 bytes", repeated(utf8OfE9, 24), ""},
        {"29 bytes cut at a zero byte after 8", cutAfterEight(29), "KKKKKKKK"},
        {"the most bytes read, cut at a zero byte after 8", cutAfterEight(ZEL::Brandle::kMaxIdBytes), "KKKKKKKK"},
        {"one byte more than is read", cutAfterEight(ZEL::Brandle::kMaxIdBytes + 1), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake_otp_reset();
        addKeyWithId(1, c.id, "555555", 30, 6);
        addKeyWithId(2, {'P', 'L', 'A', 'I', 'N'}, "666666", 30, 6);
        HeldProvider held(&callback);
        ASSERT_NE(held.provider, nullptr);
        std::vector<Listed> expected = {{"PLAIN", 30, 6}};
        if (!c.spelling.empty()) expected.insert(expected.begin(), {c.spelling, 30, 6});
        EXPECT_EQ(listed(held.provider), expected);
        if (!c.spelling.empty()) {
            EXPECT_EQ(codeOf(held.provider, c.spelling), "555555");
        }
    }
}

}  // namespace
