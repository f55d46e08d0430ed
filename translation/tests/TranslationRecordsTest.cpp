// The value records built from hand-made API records (what the store cannot produce: an icon
// pointer, a date that does not parse, half a device-binding element), the unique-label walk,
// the device-binding match, the catch-all conversion and the device-information key.

#include "engine/policy/DeviceIdMatch.h"
#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"
#include "translation/ApiErrors.h"
#include "translation/ApiRecordText.h"
#include "translation/DeviceInformationKey.h"
#include "translation/TranslationDeviceInfo.h"
#include "translation/TranslationDllInfo.h"
#include "translation/TranslationTokenInfo.h"
#include "translation/UniqueLabels.h"

#include <QFileInfo>
#include <QSettings>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <sys/stat.h>
#include <vector>

namespace {

using namespace ZEL::Tavolix;
using namespace ZEL::Tavolix::Translation;

// Fills a fixed field as the API would: the rest is zero, and a text as long as the field or
// longer is cut at its size and leaves no terminator. In a field of 4 bytes, "abcdef" is stored as
// "abcd".
template <std::size_t N>
void put(char (&field)[N], const char* text) {
    std::memset(field, 0, N);
    std::memcpy(field, text, std::min(std::strlen(text), N));
}

template <std::size_t N>
void putDate(char (&field)[N], const char* text) {
    // Copies exactly the size of the field, whatever the text holds, so the text must have at
    // least that many characters.
    std::memcpy(field, text, N);  // eight characters, no terminator
}

// Every field that is not set here or by the test is zero, so a test names only the fields it is
// about. The record sits on the heap because its text fields are large, the extended attributes
// alone 2048 bytes.
std::unique_ptr<tagTOKENEXTENDEDINFO> tokenRecord(const char* serial, const char* label) {
    auto record = std::make_unique<tagTOKENEXTENDEDINFO>();
    std::memset(record.get(), 0, sizeof *record);
    put(record->serialNumber, serial);
    put(record->label, label);
    return record;
}

TEST(TranslationTokenInfoRecord, EveryFieldOfAHandMadeRecord) {
    // The fifth byte is zero, so a reader that took the icon for a C string would stop after four
    // bytes instead of seven.
    const unsigned char icon[] = {0x89, 'P', 'N', 'G', 0, 1, 2};
    auto record = tokenRecord("S\xe9rie-7", "Caf\xc3\xa9");
    // The record only points at the array, and the length goes into a field of its own. The array
    // must live at least until the token has been built from the record.
    record->reserved = const_cast<unsigned char*>(icon);
    record->reservedNumber = sizeof icon;
    record->iconType = 3;
    putDate(record->birthDate, "20240229");
    // Eight characters with a letter where the month begins: the date must come out invalid
    // without disturbing the other fields.
    putDate(record->deathDate, "2025x231");
    record->interval = 30;
    record->digits = 6;
    record->pinRequired = 1;
    put(record->url, "https://example.org/\xe2\x82\xac");
    put(record->userId, "u");
    put(record->firstName, "F");
    put(record->lastName, "L");
    put(record->extendedAttributes, "<A/><DeviceSerialNumber>ABC</DeviceSerialNumber>");
    // A decoy: the binding is taken from the element in the extended attributes, so the token must
    // report "ABC" and not this field.
    put(record->deviceSerialNumber, "{not read}");
    record->algorithmType = 3;
    record->eventCount = 41;
    record->fobStyle = 1;

    const TranslationTokenInfo token(*record);
    // The lone byte 0xE9 is not valid UTF-8, so decoding the serial the way the label is decoded
    // would lose the accented letter.
    EXPECT_EQ(token.serialNumber(), QString::fromUtf8("S\u00e9rie-7"));  // the serial is Latin-1
    EXPECT_EQ(token.iconData(), QByteArray(reinterpret_cast<const char*>(icon), sizeof icon));
    EXPECT_EQ(token.iconType(), 3);
    EXPECT_EQ(token.birthDate(), QDate(2024, 2, 29));
    EXPECT_FALSE(token.deathDate().isValid());
    EXPECT_EQ(token.interval(), 30);
    EXPECT_EQ(token.digits(), 6);
    EXPECT_TRUE(token.pinRequired());
    EXPECT_EQ(token.url(), QString::fromUtf8("https://example.org/\u20ac"));
    EXPECT_EQ(token.label(), QString::fromUtf8("Caf\u00e9"));
    EXPECT_EQ(token.algorithmType(), 3);
    EXPECT_EQ(token.eventCount(), 41);
    EXPECT_EQ(token.fobStyle(), 1);
    EXPECT_EQ(token.deviceSerialNumber(), "ABC");
}

TEST(TranslationTokenInfoRecord, DatesAndIcons) {
    const struct {
        const char* text;
        QDate date;
    } dates[] = {
        {"20240229", QDate(2024, 2, 29)}, {"20230229", QDate()}, {"\0\0\0\0\0\0\0\0", QDate()},
        {"2024-2-1", QDate()},            {"99991231", QDate(9999, 12, 31)}, {"2024 229", QDate()},
    };
    for (const auto& d : dates) {
        char field[8];
        // The field has no terminator, so the conversion must not read past the eighth byte. Each
        // text in the table has eight characters for this copy, including the one made of zero
        // bytes.
        std::memcpy(field, d.text, 8);
        EXPECT_EQ(compactDateField(field), d.date) << std::string(d.text, 8);
        EXPECT_FALSE(compactDateField(field).isValid() && !d.date.isValid());
    }
    const char bytes[] = "xyz";
    // A null pointer gives no bytes even when the length claims three.
    EXPECT_TRUE(iconBytes(nullptr, 3).isEmpty());
    EXPECT_TRUE(iconBytes(bytes, 0).isEmpty());
    EXPECT_TRUE(iconBytes(bytes, -5).isEmpty()) << "a negative length reads nothing";
    EXPECT_EQ(iconBytes(bytes, 3), "xyz");
}

TEST(TranslationTokenInfoRecord, TheDeviceBindingElement) {
    const struct {
        const char* attributes;
        const char* binding;
    } cases[] = {
        {"<DeviceSerialNumber>ABC</DeviceSerialNumber>", "ABC"},
        {"<DeviceSerialNumber>ABC", ""},
        {"ABC</DeviceSerialNumber>", ""},
        {"</DeviceSerialNumber><DeviceSerialNumber>ABC", ""},
        {"<DeviceSerialNumber></DeviceSerialNumber>", ""},
        {"<DeviceSerialNumber>A</DeviceSerialNumber><DeviceSerialNumber>B</DeviceSerialNumber>", "A"},
        {"<deviceserialnumber>ABC</deviceserialnumber>", ""},
        {"", ""},
    };
    // The table shows the rule: the opening tag must come before a closing one, the tag names
    // match by exact case, and of two elements the first counts. Anything else gives an empty
    // binding.
    for (const auto& c : cases) {
        auto record = tokenRecord("1", "");
        put(record->extendedAttributes, c.attributes);
        EXPECT_EQ(TranslationTokenInfo(*record).deviceSerialNumber(), QString::fromLatin1(c.binding)) << c.attributes;
    }
}

TEST(TranslationTokenInfoRecord, TextsWithoutTerminatorStopAtTheFieldsEnd) {
    auto record = tokenRecord("", "");
    // Each field is filled to its last byte, so nothing inside it ends the text. Reading on to the
    // next zero would run into the neighbouring fields.
    std::memset(record->serialNumber, 'S', sizeof record->serialNumber);
    std::memset(record->label, 'L', sizeof record->label);
    std::memset(record->extendedAttributes, 'E', sizeof record->extendedAttributes);
    const TranslationTokenInfo token(*record);
    // These counts are the field sizes in bytes. They equal the text lengths because every byte is
    // one ASCII character.
    EXPECT_EQ(token.serialNumber(), QString(33, 'S'));
    EXPECT_EQ(token.label(), QString(256, 'L'));
    EXPECT_EQ(token.extendedAttributes(), QString(2048, 'E'));
}

TEST(TranslationDllInfoRecord, LibraryAndPluginRecords) {
    tagDLLEXTENDEDINFO library = {};
    put(library.version, "5.0.3.712");
    put(library.description, "Zel Tavolix Software Token Library");
    library.majorVersion = 5;
    const TranslationDllInfo fromLibrary(library);
    EXPECT_EQ(fromLibrary.version(), "5.0.3.712");
    EXPECT_EQ(fromLibrary.majorVersion(), 5);
    // The library's record gives no identifier, so the null one stands for it. A plug-in's record
    // does carry one, tested below.
    EXPECT_TRUE(fromLibrary.guid().isNull());

    tagPLUGININFO plugin = {};
    put(plugin.version, "1.2");
    put(plugin.name, "Stor\xc3\xa9");
    plugin.dllNumber1 = 7;
    // The two numbers differ, so the test can tell which of them becomes the minor version: it is
    // this one.
    plugin.dllNumber2 = 9;
    put(plugin.guid, "{CFC64141-78DF-40e3-8BBF-560E0F53799E}");
    const TranslationDllInfo fromPlugin(plugin);
    EXPECT_EQ(fromPlugin.name(), QString::fromUtf8("Stor\u00e9"));
    EXPECT_EQ(fromPlugin.minorVersion(), 9);
    EXPECT_EQ(fromPlugin.guid(), QUuid::fromString(QLatin1String("{cfc64141-78df-40e3-8bbf-560e0f53799e}")));
    // A text that does not parse gives the null identifier and no failure, and the rest of the
    // record is still usable.
    put(plugin.guid, "not a guid");
    EXPECT_TRUE(TranslationDllInfo(plugin).guid().isNull());
}

// Gives each test a runtime folder of its own. The path of the device information is derived from
// XDG_RUNTIME_DIR, so the tests write below the temporary folder and not into the user's real one.
class WithRuntimeFolder : public testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(runtime);
        ::chmod(runtime.c_str(), 0700);
        env.set("XDG_RUNTIME_DIR", runtime.string());
    }
    // Opens the settings anew at each call, at the path the environment gives at that moment.
    QSettings key() const { return QSettings(deviceInformationPath(), QSettings::IniFormat); }

    zel::test::TempDir dir;
    zel::test::EnvironmentGuard env;
    // Initialised from dir, which must therefore stay declared before it.
    std::filesystem::path runtime = dir / "runtime";
};

// The name and the serial are parameters because they are the two values that building a device
// also writes to the device information key.
std::unique_ptr<tagDEVICEEXTENDEDINFO> deviceRecord(const char* name, const char* serial) {
    auto record = std::make_unique<tagDEVICEEXTENDEDINFO>();
    std::memset(record.get(), 0, sizeof *record);
    put(record->device.name, name);
    put(record->device.serialNumber, serial);
    return record;
}

TEST_F(WithRuntimeFolder, EveryDeviceFieldFromItsOffset) {
    const unsigned char icon[] = {1, 2, 3};
    auto r = deviceRecord("Disk \xc3\xa9", "SN-1");
    put(r->device.version, "2.1");
    // The numbers 11 to 17 and the flags 5 to 8 are all different, so two fields read from each
    // other's place would show up as a wrong value.
    r->device.deviceNumber1 = 11;
    r->device.deviceNumber2 = 12;
    r->device.algorithms[0] = 1;
    r->device.algorithms[2] = 1;
    r->device.deviceNumber3 = MODE_READ_WRITE;
    r->device.deviceFlag1 = 5;
    r->device.deviceNumber4 = 13;
    r->device.icon = icon;
    r->device.iconLength = sizeof icon;
    r->device.deviceNumber5 = 14;
    put(r->device.deviceId, "{5de1824c-d63e-4d00-98d6-63bd82781cc9}");
    r->device.deviceFlag2 = 1;
    put(r->device.deviceClassGuid, "{5C41B7ED-0000-4000-8000-0000000000C1}");
    r->deviceFlag3 = 6;
    r->deviceFlag4 = 1;
    r->deviceFlag5 = 7;
    r->deviceFlag6 = 8;
    r->deviceNumber6 = 15;
    r->deviceNumber7 = 16;
    r->deviceNumber8 = 17;
    const TranslationDeviceInfo d(*r);
    EXPECT_EQ(d.algorithms(), OtpAlgorithmType(true, false, true, false));
    EXPECT_EQ(d.name(), QString::fromUtf8("Disk \u00e9"));
    EXPECT_EQ(d.version(), "2.1");
    EXPECT_EQ(d.GetGuid(), QUuid::fromString(QLatin1String("{5de1824c-d63e-4d00-98d6-63bd82781cc9}")));
    EXPECT_EQ(d.option1(), 5);
    EXPECT_TRUE(d.enabled());
    EXPECT_EQ(d.number1(), 11);
    EXPECT_EQ(d.number2(), 12);
    // The accessor numbers do not follow the record's: deviceNumber3 is the mode, so from here on
    // each accessor is one behind. number3() is deviceNumber4, with 13, and number7() is
    // deviceNumber8, with 17.
    EXPECT_EQ(d.number3(), 13);
    EXPECT_EQ(d.GetMode(), MODE_READ_WRITE);
    EXPECT_EQ(d.iconData(), QByteArray("\1\2\3"));
    EXPECT_EQ(d.number4(), 14);
    EXPECT_EQ(d.serialNumber(), "SN-1");
    EXPECT_EQ(d.classGuid(), QUuid::fromString(QLatin1String("{5c41b7ed-0000-4000-8000-0000000000c1}")));
    EXPECT_EQ(d.option2(), 6);
    EXPECT_TRUE(d.passwordCapable());
    EXPECT_EQ(d.option3(), 7);
    EXPECT_EQ(d.option4(), 8);
    EXPECT_EQ(d.number5(), 15);
    EXPECT_EQ(d.number6(), 16);
    EXPECT_EQ(d.number7(), 17);
    // A token without a binding belongs to any device. Otherwise the serial or the class
    // identifier must match, ignoring case, and the identifier may lack its braces. A brace in
    // front of a serial is not dropped.
    EXPECT_TRUE(d.IsTokenBoundToDevice(QString()));
    EXPECT_TRUE(d.IsTokenBoundToDevice("sn-1"));
    EXPECT_TRUE(d.IsTokenBoundToDevice("5C41B7ED-0000-4000-8000-0000000000C1"));
    EXPECT_FALSE(d.IsTokenBoundToDevice("{SN-1"));
}

TEST_F(WithRuntimeFolder, TheKeyKeepsTheFirstDevicesValues) {
    ASSERT_FALSE(deviceInformationPath().isEmpty());
    // Building a device is what writes the key; no other call is needed. Only missing values are
    // written, so the second device changes nothing.
    TranslationDeviceInfo first(*deviceRecord("First device", "SN-first"));
    TranslationDeviceInfo second(*deviceRecord("Second device", "SN-second"));
    EXPECT_EQ(key().value(kDeviceNameValue).toString(), "First device");
    EXPECT_EQ(key().value(kDeviceSerialNumberValue).toString(), "SN-first");
    const QFileInfo file(deviceInformationPath());
    EXPECT_TRUE(file.absoluteFilePath().startsWith(QString::fromStdString(runtime.string())));
    struct stat st = {};
    ASSERT_EQ(::stat(QFile::encodeName(file.absoluteFilePath()).constData(), &st), 0);
    // The file holds a device serial number, so only its owner may read or write it; the folder
    // checked next is closed to others too.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(QFile::encodeName(file.absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A value missing since is written by the next device; the other stays.
    {
        // The inner scope matters: the settings object writes the removal to the file when it is
        // destroyed, before the third device looks for missing values.
        QSettings k = key();
        k.remove(kDeviceSerialNumberValue);
    }
    TranslationDeviceInfo third(*deviceRecord("Third device", "SN-third"));
    EXPECT_EQ(key().value(kDeviceNameValue).toString(), "First device");
    EXPECT_EQ(key().value(kDeviceSerialNumberValue).toString(), "SN-third");
}

TEST_F(WithRuntimeFolder, NoKeyWithoutARuntimeFolderOrThroughALink) {
    // Without the variable there is no path and so nowhere to write. The device must still be
    // built, since the key is only a side effect.
    env.unset("XDG_RUNTIME_DIR");
    EXPECT_TRUE(deviceInformationPath().isEmpty());
    TranslationDeviceInfo device(*deviceRecord("A device", "SN"));  // built all the same
    EXPECT_EQ(device.name(), "A device");

    env.set("XDG_RUNTIME_DIR", runtime.string());
    const std::filesystem::path file = std::filesystem::path(deviceInformationPath().toStdString());
    // Nothing has been written in this folder yet, so the parent of the settings file has to be
    // made before a link can be put there.
    std::filesystem::create_directories(file.parent_path());
    const std::filesystem::path elsewhere = dir / "elsewhere.ini";
    // The link points at a file that does not exist. Writing through it would create that file,
    // which is what the check below looks for.
    std::filesystem::create_symlink(elsewhere, file);
    TranslationDeviceInfo linked(*deviceRecord("B device", "SN"));
    EXPECT_FALSE(std::filesystem::exists(elsewhere)) << "the link was followed";
}

TEST(DeviceIdMatch, TheTable) {
    const QString serial = QStringLiteral("SN-da000000");
    const QString guid = QStringLiteral("{5c41b7ed-0000-4000-8000-0000000000c1}");
    const struct {
        const char* wanted;
        bool matches;
    } cases[] = {
        {"", true},
        {"SN-da000000", true},
        {"sn-DA000000", true},
        {"{5c41b7ed-0000-4000-8000-0000000000c1}", true},
        {"{5C41B7ED-0000-4000-8000-0000000000C1}", true},
        {"5C41B7ED-0000-4000-8000-0000000000C1", true},
        {"5c41b7ed-0000-4000-8000-0000000000c1", true},
        {"{5c41b7ed-0000-4000-8000-0000000000c2}", false},
        {"{SN-da000000}", false},
        {"{5c41b7ed-0000-4000-8000-0000000000c1", false},
        {"SN-db000000", false},
        {" SN-da000000", false},
    };
    // The table shows how far the match goes: case is ignored and an identifier may come without
    // both braces, but not with only one. A serial in braces or with a leading space is refused.
    for (const auto& c : cases) {
        EXPECT_EQ(deviceIdMatches(QString::fromLatin1(c.wanted), serial, guid), c.matches) << c.wanted;
    }
    // An empty wanted text matches before anything is compared, even when the device has neither a
    // serial nor an identifier.
    EXPECT_TRUE(deviceIdMatches(QString(), QString(), QString()));
}

// The labels after the walk, in record order.
std::vector<std::string> unique(const std::vector<std::pair<const char*, const char*>>& tokens) {
    // Builds records with only a serial and a label, runs the walk on them in place and returns
    // the labels as bytes. The order of the pairs is the order of the walk, and the numbering
    // depends on it.
    std::vector<tagTOKENEXTENDEDINFO> records(tokens.size());
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        std::memset(&records[i], 0, sizeof records[i]);
        put(records[i].serialNumber, tokens[i].first);
        put(records[i].label, tokens[i].second);
    }
    makeLabelsUnique(records);
    std::vector<std::string> labels;
    for (const tagTOKENEXTENDEDINFO& r : records) labels.push_back(fieldBytes(r.label, sizeof r.label).toStdString());
    return labels;
}

using Labels = std::vector<std::string>;

TEST(UniqueLabels, TheTable) {
    EXPECT_EQ(unique({{"1", "Work"}, {"2", "Work"}, {"3", "work"}}), (Labels{"Work (1)", "Work (2)", "work"}));
    EXPECT_EQ(unique({{"1", "Work"}, {"2", "Work"}, {"3", "Work"}}),
              (Labels{"Work (1)", "Work (2)", "Work (3)"}));
    // At the first record's turn the second becomes "A (2)" and the first "A (1)". At the second
    // record's turn its new label equals the third, so they become "A (2) (1)" and "A (2) (2)".
    EXPECT_EQ(unique({{"1", "A"}, {"2", "A"}, {"3", "A (2)"}}), (Labels{"A (1)", "A (2) (1)", "A (2) (2)"}));
    EXPECT_EQ(unique({{"000111", ""}, {"2", "B"}}), (Labels{"000111", "B"}));
    // An empty label takes the serial, and so matches a label equal to it.
    EXPECT_EQ(unique({{"7", ""}, {"8", "7"}}), (Labels{"7 (1)", "7 (2)"}));
    // A label that holds a placeholder of its own stays as typed.
    EXPECT_EQ(unique({{"1", "50%2"}, {"2", "50%2"}}), (Labels{"50%2 (1)", "50%2 (2)"}));
    EXPECT_EQ(unique({}), Labels{});
}

TEST(UniqueLabels, ALongLabelIsCutOnACharacterBoundary) {
    // 126 two-byte characters and one more: 254 bytes, then a character that would end at 256.
    std::string label;
    // 127 characters of two bytes make 254 bytes. With the three-byte character added below, the
    // label has 257.
    for (int i = 0; i < 127; ++i) label += "\xc3\xa9";
    label.resize(254);
    label += "\xe2\x82\xac";  // three bytes: the " (1)" walk pushes it past 255
    // The label field has 256 bytes, so put drops the last of the 257 and each record starts with
    // a split character at its end. The walk must still produce whole characters only.
    const Labels got = unique({{"1", label.c_str()}, {"2", label.c_str()}});
    for (const std::string& l : got) {
        EXPECT_LE(l.size(), 255u);
        // Decoding replaces a split character with a substitute, and encoding that gives other
        // bytes. Only a label made of whole characters survives the round trip unchanged.
        EXPECT_TRUE(QString::fromUtf8(l.data(), qsizetype(l.size())).toUtf8() == QByteArray::fromStdString(l))
            << "a split character";
    }
    // The field held 255 bytes; the cut keeps whole characters only.
    EXPECT_EQ(utf8PrefixLength(QByteArray("a\xe2\x82\xac"), 3), 1);
    // All four bytes fit. With a limit of 3 the last character would lose a byte, so only the "a"
    // is kept and the result is 1.
    EXPECT_EQ(utf8PrefixLength(QByteArray("a\xe2\x82\xac"), 4), 4);
    EXPECT_EQ(utf8PrefixLength(QByteArray("\xc3\xa9\xc3\xa9"), 3), 2);
    EXPECT_EQ(utf8PrefixLength(QByteArray("abc"), 0), 0);
}

TEST(ApiErrorConversion, PasswordCodesAndTheCatchAll) {
    for (int code : {21, 22, 42, 216}) EXPECT_TRUE(isPasswordError(code)) << code;
    // Mostly the direct neighbours of the password codes, so a range test in place of the exact
    // values would fail here.
    for (int code : {0, 1, 12, 20, 23, 41, 43, 215, 217}) EXPECT_FALSE(isPasswordError(code)) << code;
    try {
        // An exception that is not one of the model's own is replaced by the general one, with
        // code 0 and the given text as its message.
        withCatchAll("Error getting token list", []() -> int { throw std::bad_alloc(); });
        FAIL();
    } catch (const PasswordException&) {
        FAIL();
    } catch (const TranslationLayerException& e) {
        EXPECT_EQ(e.code(), 0);
        EXPECT_EQ(e.message(), "Error getting token list");
        EXPECT_TRUE(e.detail().isEmpty());
    }
    try {
        // An exception the model already made passes through with its type, code and text. If it
        // were converted too, callers could no longer tell a wrong password from other failures.
        withCatchAll("Error getting code", []() -> int { throw PasswordException(21, "m", "d"); });
        FAIL();
    } catch (const PasswordException& e) {
        EXPECT_EQ(e.code(), 21);
        EXPECT_EQ(e.message(), "m");
    }
    // An error that cannot be read: code 0 and both texts empty.
    try {
        throwApiError(0);
    } catch (const TranslationLayerException& e) {
        EXPECT_EQ(e.code(), 0);
        EXPECT_TRUE(e.message().isEmpty());
        EXPECT_TRUE(e.detail().isEmpty());
    }
}

}  // namespace
