#pragma once

// A token batch file as a token store. In import mode it opens a token batch file with the
// user's password, refuses it unless its signer is trusted and its batch signature verifies,
// and turns every software-token record into a Token. Otherwise it is this system's own store
// file, read whole and kept wrapped; with no source of store keys, a store can read an
// unkeyed store file but never write one.

#include "tokendb/databases/LegacyTokenDatabase.h"
#include "tokenfile/TknDate.h"

#include <QStringList>

#include <memory>

struct TknContext;

namespace ZEL::Tavolix {

// The machine setting (of the token library's settings) listing the SHA-256 digests of the
// certificates whose token files may be imported, as lowercase hexadecimal; empty by default,
// so no token file is imported until an administrator names its signer.
inline constexpr const char* kTrustedSignersSetting = "TrustedTokenFileSigners";
// The largest certificate a token file may carry, in bytes.
inline constexpr int kBatchCertificateMostBytes = 4096;

class XMLTokenDatabase : public LegacyTokenDatabase {
    Q_OBJECT

public:
    explicit XMLTokenDatabase(QObject* parent = nullptr);
    ~XMLTokenDatabase() override;

    [[nodiscard]] int initialize() override;
    [[nodiscard]] int addToken(std::shared_ptr<Token> token) override;
    // After the call, an import-mode database whose map is empty deletes its file.
    [[nodiscard]] int removeToken(const QString& serial) override;
    [[nodiscard]] int open(int mode) override;
    [[nodiscard]] int close() override;
    [[nodiscard]] int readHeader() override;
    [[nodiscard]] int writeHeader() override;
    [[nodiscard]] int readToken(std::shared_ptr<Token>& token, bool first) override;
    [[nodiscard]] int writeToken(const Token* token) override;

    // Writes every token of the map to the file (created 0600); an import-mode database with
    // no tokens deletes its file instead.
    [[nodiscard]] int save();

    // The last token file library status (0 or negative).
    int lastStatus() const { return m_lastStatus; }
    const TknDateTime& defaultDeath() const { return m_defDeath; }
    const QStringList& batchAttributeNames() const { return m_batchAttributeNames; }
    const QString& firstToken() const { return m_firstToken; }
    const QString& lastToken() const { return m_lastToken; }

private:
    [[nodiscard]] int openForReading();
    [[nodiscard]] int openForWriting();
    [[nodiscard]] int verifyIntegrity();
    [[nodiscard]] int checkSignature(const std::uint8_t* certificate, int length);

    std::unique_ptr<TknContext> m_context;
    std::int32_t m_lastStatus = 0;
    bool m_contextReady = false;
    QString m_name = QStringLiteral("Software Token Database");
    QString m_firstToken;
    QString m_lastToken;
    std::int32_t m_version = 0;
    QString m_origin;
    QString m_dest;
    QString m_purpose;
    std::int32_t m_batchAttributeCount = 0;
    QStringList m_batchAttributeNames;
    QStringList m_batchAttributeValues;
    std::int32_t m_defAddPin = 1;
    std::int32_t m_defPinType = 0;
    std::int32_t m_defAlg = 0;
    std::int32_t m_defAppDerivedSeeds = 0;
    TknDateTime m_defBirth{};
    TknDateTime m_defDeath{};
    std::int32_t m_defDigits = 8;
    std::int32_t m_defFormFactor = 0x20000000;
    std::int32_t m_defInterval = 60;
    std::int32_t m_defKeypad = 0;
    std::int32_t m_defLargeWin = 0;
    std::int32_t m_defMediumWin = 0;
    std::int32_t m_defMode = 0;
    std::int32_t m_defPrecision = 0;
    std::int32_t m_defProtLevel = 0;
    std::int32_t m_defRevision = 0;
    std::int32_t m_defSmallWin = 0;
    std::int32_t m_defTimeDerivedSeeds = 0;
};

// A seam for tests: called with the file's path after an imported file's batch signature
// verified and before its records are read (a file changed on disk in between must change
// nothing). Null, the default, calls nothing; set only while no file is being read.
using SignatureCheckedHook = void (*)(const QString& path);
void setSignatureCheckedHook(SignatureCheckedHook hook);

// The death date five years after `birth`, same month and day; 29 February becomes 28
// February, since the fifth year after a leap year has none.
TknDateTime fiveYearsAfter(const TknDateTime& birth);

}  // namespace ZEL::Tavolix
