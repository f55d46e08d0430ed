#include "StoreTestSupport.h"

#include "engine/tokens/TokenAttributes.h"
#include "platform/SettingsLocator.h"
#include "platform/ShellFolders.h"

#include "harness/MachineKey.h"

#include <ZEL/Crypto/CryptoIds.h>
#include <ZEL/Crypto/Gavro_CryptoHash.h>

#include <sqlite3.h>

#include <cstdlib>
#include <unistd.h>

namespace store_test {
namespace {

// The tests' store files live in memory where the machine offers it: they are about what
// another process sees after a crash, not about power loss, and every commit's flush to
// disk would make the kill test take minutes.
const bool kStoresInMemory = [] {
    if (::access("/dev/shm", W_OK) == 0) ::setenv("TMPDIR", "/dev/shm", 0);
    return true;
}();

}  // namespace

using ZEL::Tavolix::TokenAttributes;
using ZEL::Tavolix::ZtpBytes;

void StoreTest::SetUp() {
    work = dir / "work";
    commonData = dir / "common";
    userData = dir / "userdata";
    home = dir / "home";
    for (const auto& p : {work, home}) std::filesystem::create_directories(p);
    env.set(ZEL::Platform::kSettingsRootVariable, (dir / "settings").string());
    env.set(ZEL::Platform::kCommonDataVariable, commonData.string());
    zel::test::makeMachineKey(commonData);  // what the setup script makes for the machine
    env.set("XDG_DATA_HOME", userData.string());
    env.set("HOME", home.string());
    m_oldWorkingDirectory = std::filesystem::current_path();
    std::filesystem::current_path(work);
    QSettings::setDefaultFormat(QSettings::NativeFormat);
}

void StoreTest::TearDown() {
    QSettings::setDefaultFormat(QSettings::NativeFormat);
    std::filesystem::current_path(m_oldWorkingDirectory);
}

QSettings StoreTest::libraryMachine() const {
    return QSettings(ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::Machine, "Zel",
                                                                  "Software Token\\Library"),
                     QSettings::IniFormat);
}

QSettings StoreTest::libraryUser() const {
    return QSettings(ZEL::Platform::settingsLocator()->storePath(ZEL::Platform::SettingsScope::User, "Zel",
                                                                  "Software Token\\Library"),
                     QSettings::IniFormat);
}

void StoreTest::setMachine(const char* key, const QVariant& value) {
    QSettings store = libraryMachine();
    store.setValue(key, value);
    store.sync();
}

void StoreTest::setUser(const char* key, const QVariant& value) {
    QSettings store = libraryUser();
    store.setValue(key, value);
    store.sync();
}

std::string text(const ZtpBytes& b) {
    return b.length() ? std::string(reinterpret_cast<const char*>(b.data()), b.length()) : std::string();
}

ZtpBytes bytes(const std::string& t) {
    return ZtpBytes(reinterpret_cast<const unsigned char*>(t.data()), static_cast<unsigned>(t.size()));
}

namespace {
ZEL::Tavolix::ZtpCompactDate date(const char* yyyymmdd) {
    ZEL::Tavolix::ZtpCompactDate d;
    std::copy_n(yyyymmdd, 8, d.text);
    return d;
}
}  // namespace

TokenPtr fullToken(const std::string& serial, const std::string& label) {
    auto a = std::make_shared<TokenAttributes>();
    a->setSerialNumber(bytes(serial));
    a->setInterval(60);
    a->setDigits(8);
    a->setPinRequired(true);
    a->setUrl(bytes("https://example.test/auth"));
    a->setUserId(bytes("jdoe"));
    a->setFirstName(bytes("Jane"));
    a->setLastName(bytes("Doe"));
    a->setLabel(bytes(label));
    a->setDeathDate(date("20351231"));
    a->setAlgorithmType(1);
    a->setEventCount(7);
    a->setFobStyle(true);
    a->setIconData(bytes("\x89PNG icon bytes"));
    a->setIconType(3);
    a->setBirthDate(date("20240102"));
    a->setExtendedAttributes(bytes("<Attrs><DeviceSerialNumber>42</DeviceSerialNumber></Attrs>"));
    a->setAppDerivedSeed(true);
    a->setTimeDerivedSeed(true);
    a->setMode(2);
    a->setFormFactor(0x20000000);
    auto token = std::make_shared<ZEL::Tavolix::Token>();
    token->setAttributes(a);
    token->setSeed(bytes("0123456789abcdef"));
    token->setCryptoChecksum(bytes("checksum-bytes"));
    token->setHasCryptoChecksum(true);
    return token;
}

TokenPtr bareToken(const std::string& serial) {
    auto a = std::make_shared<TokenAttributes>();
    a->setSerialNumber(bytes(serial));
    a->setInterval(30);
    a->setDigits(6);
    auto token = std::make_shared<ZEL::Tavolix::Token>();
    token->setAttributes(a);
    return token;
}

std::shared_ptr<ZEL::Crypto::CryptoHash> macDigest(const std::vector<unsigned char>& checksumKey) {
    auto digest = ZEL::Crypto::Gavro_CryptoHash::create(ZEL::Crypto::CRYPTO_SHA256);
    digest->setData(ZEL::Crypto::Bytes(checksumKey.begin(), checksumKey.end()));
    return digest;
}

bool rawExec(const std::filesystem::path& file, const std::string& sql, std::string* error) {
    sqlite3* db = nullptr;
    bool ok = sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) == SQLITE_OK;
    char* message = nullptr;
    ok = ok && sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK;
    if (!ok && error) *error = message ? message : sqlite3_errmsg(db);
    sqlite3_free(message);
    sqlite3_close(db);
    return ok;
}

std::vector<std::string> rawQuery(const std::filesystem::path& file, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.c_str(), -1, &st, nullptr) == SQLITE_OK) {
            while (sqlite3_step(st) == SQLITE_ROW) {
                const unsigned char* t = sqlite3_column_text(st, 0);
                out.emplace_back(t ? reinterpret_cast<const char*>(t) : "<null>");
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
}

}  // namespace store_test

namespace store_test {

void KeyTest::SetUp() {
    StoreTest::SetUp();
    std::filesystem::create_directories(dir / "store");
    setMachine("DatabasePath", QString::fromStdString((dir / "store").string()));
    useFacts(facts);
}

void KeyTest::TearDown() {
    ZEL::Platform::setMachineFacts(nullptr);
    StoreTest::TearDown();
}

void KeyTest::useFacts(const FakeFacts& f) {

    ZEL::Platform::setMachineFacts(std::make_shared<FakeFacts>(f));
}

std::string journalOfOpenTransaction(const std::filesystem::path& folder, const char* before, const char* during) {
    const auto db = folder / "journal-source.db";
    std::filesystem::remove(db);
    sqlite3* handle = nullptr;
    EXPECT_EQ(sqlite3_open(db.c_str(), &handle), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, before, nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_EQ(sqlite3_exec(handle, during, nullptr, nullptr, nullptr), SQLITE_OK);
    const std::string journal = zel::test::readFile(db.string() + "-journal");
    EXPECT_EQ(sqlite3_exec(handle, "ROLLBACK", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(handle);
    std::filesystem::remove(db);
    return journal;
}

}  // namespace store_test
