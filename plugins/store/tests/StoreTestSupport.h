#pragma once

// Helpers for the store's tests: a fixture with its own settings, data folders and working
// directory; tokens with every field filled; a row-MAC digest keyed by a chosen checksum key;
// and raw SQLite access to the store file behind the store's back.

#include "engine/Token.h"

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

}  // namespace store_test
