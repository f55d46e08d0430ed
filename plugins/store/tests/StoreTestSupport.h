#pragma once

// Helpers for the store's tests: a fixture with its own settings, data folders and working
// directory; tokens with every field filled; a row-MAC digest keyed by a chosen checksum key;
// and raw SQLite access to the store file behind the store's back.

#include "engine/tokens/Token.h"

#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"

#include <ZEL/Crypto/CryptoObjects.h>

#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace store_test {

using TokenPtr = std::shared_ptr<ZEL::Tavolix::Token>;

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    QSettings libraryMachine() const;
    QSettings libraryUser() const;
    void setMachine(const char* key, const QVariant& value);
    void setUser(const char* key, const QVariant& value);

    zel::test::TempDir dir;
    zel::test::EnvironmentGuard env;
    std::filesystem::path work;
    std::filesystem::path commonData;
    std::filesystem::path userData;
    std::filesystem::path home;

private:
    std::filesystem::path m_oldWorkingDirectory;
};

// A token with every stored field set (none empty), the serial and label as given.
TokenPtr fullToken(const std::string& serial, const std::string& label = "label");
// A token with only the serial number, interval and digits set.
TokenPtr bareToken(const std::string& serial);

std::string text(const ZEL::Tavolix::ZtpBytes& bytes);
ZEL::Tavolix::ZtpBytes bytes(const std::string& text);

// SHA-256 whose prefix is the checksum key: the row-MAC digest the token database makes.
std::shared_ptr<ZEL::Crypto::CryptoHash> macDigest(const std::vector<unsigned char>& checksumKey);

// Runs SQL directly on the file through the sqlite3 library; false with the error in `error`.
bool rawExec(const std::filesystem::path& file, const std::string& sql, std::string* error = nullptr);
// The first column of each row of a query, as text.
std::vector<std::string> rawQuery(const std::filesystem::path& file, const std::string& sql);

// The journal SQLite itself keeps beside a database while a write transaction is open, as a
// kill would leave it: `before` runs committed first (nothing: the transaction is the
// database's first), then the transaction begins and `during` runs in it. Made in `folder`.
std::string journalOfOpenTransaction(const std::filesystem::path& folder, const char* before, const char* during);

}  // namespace store_test

#include "platform/MachineFacts.h"

namespace store_test {

// A machine whose facts the test chooses.
class FakeFacts final : public ZEL::Platform::MachineFacts {
public:
    QStringList networkAddresses() const override { return {}; }
    QString rootFilesystemId() const override { return rootId; }
    QString rootDiskSize() const override { return diskSize; }
    QString machineId() const override { return machine; }
    QString hostName() const override { return host; }
    QString systemVersion() const override { return "Linux 6.1.0"; }
    QString physicalMemory() const override { return "1024"; }
    QString userId() const override { return uid; }
    QString userName() const override { return user; }

    QString rootId = "1a2b3c4d-0000-4000-8000-00000000beef";
    QString diskSize = "512110190592";
    QString machine = "3d1219c7c4c5404aaa1f6d2a48adfda4";
    QString host = "workstation";
    QString uid = "1000";
    QString user = "jdoe";
};

// A StoreTest whose store lies in its own folder (DatabasePath) on a fake machine.
class KeyTest : public StoreTest {
protected:
    void SetUp() override;
    void TearDown() override;
    std::filesystem::path storeFile() const { return dir / "store" / "ZelTavolixStorageS"; }
    void useFacts(const FakeFacts& facts);
    FakeFacts facts;
};

}  // namespace store_test
