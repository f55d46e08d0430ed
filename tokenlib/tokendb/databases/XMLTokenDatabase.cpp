/*
 * Reads and writes a whole token file through one library context, either as an import or as the
 * program's own store, with m_importMode choosing between them. open prepares the context when
 * needed, after which a file opened for reading is ready for readHeader and repeated readToken
 * calls. save runs the other way: open, writeHeader, writeToken for each token, then close. An
 * import counts as opened only after its signer has been found in the configured list and its
 * batch signature has verified. Where a library call decides the outcome, its code is kept in
 * m_lastStatus beside the coarser database code that is returned.
 */
#include "tokendb/databases/XMLTokenDatabase.h"

#include "tokendb/databases/BatchSigners.h"
#include "tokendb/databases/CertificatePublicKey.h"
#include "tokendb/databases/TokenRecordConversion.h"
#include "tokenfile/TknAccessors.h"
#include "tokenfile/TknContext.h"
#include "tokenfile/TknStatus.h"

#include "ZEL/SecretMemory.h"
#include "engine/policy/SettingsStores.h"
#include "plugin/ZtpQString.h"

#include <ZelLogger/ZelLogger.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <vector>

namespace ZEL::Tavolix {

namespace {

// A store file is read whole and kept wrapped, so its buffers hold the whole file.
constexpr int kStoreBufferSize = 1800000;
constexpr int kYearsToDeath = 5;
constexpr int kFebruary = 2;
constexpr int kLastDayOfShortFebruary = 28;
// The rooms leave out the terminator, so each buffer sized from them is one character longer.
constexpr int kBatchAttributeNameRoom = 48;
constexpr int kBatchAttributeValueRoom = 512;
constexpr int kHeaderTextRoom = 32;
constexpr int kSerialRoom = 12;
constexpr int kPurposeRoom = 128;
constexpr const char* kEmptySerial = "000000000000";

using IntGetter = int (*)(TknContext*, int*);
using IntSetter = int (*)(TknContext*, int);
using TextGetter = int (*)(TknContext*, char*, int);
using TextSetter = int (*)(TknContext*, const char*);

// The reason goes only to the log; callers see no more than a database code.
void logRefusal(const QString& reason) {
    ZelLogger::Logger::logError(kLibraryCategory, ("Token file refused: " + reason).toUtf8().toStdString());
}

// The value passes through a local so that a failed getter cannot touch the member, which then
// keeps the default it had.
void readInt(IntGetter getter, TknContext* context, std::int32_t& member) {
    int value = 0;
    if (getter(context, &value) == kTknOk) member = value;
}

void readText(TextGetter getter, TknContext* context, int room, QString& member) {
    std::vector<char> text(static_cast<std::size_t>(room) + 1, '\0');
    if (getter(context, text.data(), room) == kTknOk) member = QString::fromLatin1(text.data());
}

// Header texts are Latin-1 in both directions, so bytes read by readText are written back
// unchanged. Characters outside Latin-1 cannot be carried.
int writeText(TextSetter setter, TknContext* context, const QString& text) {
    return setter(context, text.toLatin1().constData());
}

// Atomic so that the hook can be set on one thread while a file is opened on another. Null means
// no hook; openForReading loads it once, so the pointer it tests is the one it calls.
std::atomic<SignatureCheckedHook> g_signatureChecked{nullptr};

}  // namespace

void setSignatureCheckedHook(SignatureCheckedHook hook) { g_signatureChecked.store(hook); }

// Only the year moves, except that 29 February falls back to the 28th when the new year has no
// such day: 29 February 2024 gives 28 February 2029.
TknDateTime fiveYearsAfter(const TknDateTime& birth) {
    TknDateTime death = birth;
    death.year += kYearsToDeath;
    if (death.month == kFebruary && death.day > kLastDayOfShortFebruary && TknIsLeapYear(death.year) == 0) {
        death.day = kLastDayOfShortFebruary;
    }
    return death;
}

XMLTokenDatabase::XMLTokenDatabase(QObject* parent)
    : LegacyTokenDatabase(parent), m_context(std::make_unique<TknContext>()) {
    // The context is cleared here and wiped in the destructor as plain bytes, so TknContext must
    // stay a plain struct, without members that need constructors or destructors.
    std::memset(m_context.get(), 0, sizeof(TknContext));
    // These dates are the defaults for a new file. readHeader replaces each one that an opened
    // file supplies.
    static_cast<void>(TknDateNow(&m_defBirth));
    m_defDeath = fiveYearsAfter(m_defBirth);
}

XMLTokenDatabase::~XMLTokenDatabase() {
    // Closing comes before the wipe because TknClose works on the context's contents. A context
    // that close() has already finished with is left out.
    if (m_contextReady) static_cast<void>(TknClose(m_context.get()));
    // The context held the file's keys and the last record's values.
    ZEL::secureWipe(m_context.get(), sizeof(TknContext));
}

int XMLTokenDatabase::initialize() {
    if (m_contextReady) return kTokenDbOk;
    m_lastStatus = TknContextInit(m_context.get());
    if (m_lastStatus != kTknOk) return kTokenDbFailed;
    // The mode decides how the context is set up, so m_importMode has to be settled before the
    // first open. Changing it later has no effect on a context that is already prepared.
    if (!m_importMode) {
        static_cast<void>(TknSetBufferSize(m_context.get(), kStoreBufferSize));
        static_cast<void>(TknEnableWrapping(m_context.get()));
    }
    m_contextReady = true;
    return kTokenDbOk;
}

int XMLTokenDatabase::open(int mode) {
    // Runs on first use and again after a successful close(), which marks the context as not
    // ready.
    if (!m_contextReady) {
        const int rc = initialize();
        if (rc != kTokenDbOk) return rc;
    }
    if (mode == kTokenDbOpenRead) return openForReading();
    if (mode == kTokenDbOpenWrite) return openForWriting();
    return kTokenDbBadMode;
}

int XMLTokenDatabase::openForReading() {
    if (!QFile::exists(m_path)) {
        // Nothing to read; a store is never created here, as it could not be written.
        m_copyProtection = true;
        m_lastStatus = kTknErrOpen;
        return kTokenDbFailed;
    }
    const QByteArray path = m_path.toUtf8();
    // The first try passes no password, so a file without one opens directly. A header MAC error
    // is taken as the sign that the file is keyed; any other error ends the attempt as a plain
    // failure.
    m_lastStatus = TknOpen(m_context.get(), path.constData(), kTknModeRead, nullptr, nullptr);
    int result = kTokenDbFailed;
    if (m_lastStatus == kTknOk) {
        result = kTokenDbOk;
    } else if (m_lastStatus == kTknErrHeaderMac) {
        if (m_importMode) {
            // Keyed by a password: the user's password is the first key input.
            const ZEL::Platform::SecretQByteArray password = m_password.text().toUtf8();
            m_lastStatus = TknOpen(m_context.get(), path.constData(), kTknModeRead, password.text().constData(), nullptr);
            if (m_lastStatus == kTknOk) {
                result = kTokenDbOk;
            } else if (m_lastStatus == kTknErrHeaderMac) {
                // The same error with the password supplied gets a code of its own, so the caller
                // can tell a wrong password from a file that cannot be read.
                result = kTokenDbWrongPassword;
            }
        } else {
            // A keyed store would need a store key source, which this system does not have.
            m_copyProtection = true;
        }
    }
    // Opening is not yet acceptance for an import: verifyIntegrity replaces the result, and the
    // hook runs only once that has passed. A store skips this whole step.
    if (m_importMode && result == kTokenDbOk) {
        int copyProtection = 0;
        if (TknGetDefCopyProtection(m_context.get(), &copyProtection) == kTknOk) m_copyProtection = copyProtection == 1;
        result = verifyIntegrity();
        if (result == kTokenDbOk) {
            if (const SignatureCheckedHook hook = g_signatureChecked.load()) hook(m_path);
        }
    }
    return result;
}

int XMLTokenDatabase::openForWriting() {
    // For a store, openForReading raises this flag when the file is missing or answers with a
    // header MAC error, so a later save cannot write over a keyed store. An import is not held
    // back, as there the flag is just a value from the file's header.
    if (!m_importMode && m_copyProtection) {
        m_lastStatus = kTknErrMode;
        return kTokenDbFailed;  // the keys of a protected store would come from a store key source
    }
    static_cast<void>(QDir().mkpath(QFileInfo(m_path).absolutePath()));
    const QByteArray path = m_path.toUtf8();
    m_lastStatus = TknOpen(m_context.get(), path.constData(), kTknModeWrite, "", nullptr);
    return m_lastStatus == kTknOk ? kTokenDbOk : kTokenDbFailed;
}

int XMLTokenDatabase::close() {
    if (!m_contextReady) return kTokenDbNothing;
    // If this fails, the context stays marked as ready: the next open goes on with it as it is,
    // and the destructor tries to close it again.
    const int rc = TknClose(m_context.get());
    if (rc != kTknOk) {
        m_lastStatus = rc;
        return kTokenDbFailed;
    }
    m_contextReady = false;
    return kTokenDbOk;
}

// Tokens are keyed by their serial as text. A second token with the same serial is refused and the
// first one stays. The serial is read before the pointer is moved into the container.
int XMLTokenDatabase::addToken(std::shared_ptr<Token> token) {
    if (!token) return kTokenDbNothing;
    const QString serial = ztpToQString(token->serialNumber());
    if (m_tokens->contains(serial)) return kTokenDbSerialPresent;
    m_tokens->insert(serial, std::move(token));
    return kTokenDbOk;
}

int XMLTokenDatabase::removeToken(const QString& serial) {
    const int rc = LegacyTokenDatabase::removeToken(serial);
    // An import file is deleted once no tokens are left, as save does for an empty import. A store
    // file stays.
    if (m_tokens->isEmpty() && m_importMode) static_cast<void>(QFile::remove(m_path));
    return rc;
}

// Every header value is optional: a getter that fails leaves its member as it was, and the result
// is kTokenDbOk in any case.
int XMLTokenDatabase::readHeader() {
    TknContext* c = m_context.get();
    if (TknGetBatchAttributeCount(c, &m_batchAttributeCount) == kTknOk && m_batchAttributeCount > 0) {
        char name[kBatchAttributeNameRoom + 1] = {};
        char value[kBatchAttributeValueRoom + 1] = {};
        for (int rc = TknFirstBatchAttribute(c, name, kBatchAttributeNameRoom, value, kBatchAttributeValueRoom);
             rc == kTknOk; rc = TknNextBatchAttribute(c, name, kBatchAttributeNameRoom, value, kBatchAttributeValueRoom)) {
            // Name and value are appended together, so one index finds both. writeHeader relies on
            // that when it writes the pairs back.
            m_batchAttributeNames.append(QString::fromLatin1(name));
            m_batchAttributeValues.append(QString::fromLatin1(value));
        }
        ZEL::secureWipe(value, sizeof value);
    }
    readInt(TknGetDefAddPIN, c, m_defAddPin);
    readInt(TknGetDefPinType, c, m_defPinType);
    readInt(TknGetDefAlg, c, m_defAlg);
    readInt(TknGetDefAppDerivedSeeds, c, m_defAppDerivedSeeds);
    TknDateTime date{};
    if (TknGetDefBirth(c, &date) == kTknOk) m_defBirth = date;
    if (TknGetDefDeath(c, &date) == kTknOk) m_defDeath = date;
    readInt(TknGetDefDigits, c, m_defDigits);
    readInt(TknGetDefFormFactor, c, m_defFormFactor);
    readInt(TknGetDefInterval, c, m_defInterval);
    readInt(TknGetDefKeypad, c, m_defKeypad);
    readInt(TknGetDefLargeWin, c, m_defLargeWin);
    readInt(TknGetDefMediumWin, c, m_defMediumWin);
    readInt(TknGetDefMode, c, m_defMode);
    readInt(TknGetDefPrecision, c, m_defPrecision);
    readInt(TknGetDefProtLevel, c, m_defProtLevel);
    readInt(TknGetDefRevision, c, m_defRevision);
    readInt(TknGetDefSmallWin, c, m_defSmallWin);
    readInt(TknGetDefTimeDerivedSeeds, c, m_defTimeDerivedSeeds);
    readText(TknGetDest, c, kHeaderTextRoom, m_dest);
    readText(TknGetFirstToken, c, kSerialRoom, m_firstToken);
    readText(TknGetLastToken, c, kSerialRoom, m_lastToken);
    readText(TknGetName, c, kHeaderTextRoom, m_name);
    readInt(TknGetNumTokens, c, m_tokenCount);
    readText(TknGetOrigin, c, kHeaderTextRoom, m_origin);
    readText(TknGetPurpose, c, kPurposeRoom, m_purpose);
    readInt(TknGetVersion, c, m_version);
    return kTokenDbOk;
}

int XMLTokenDatabase::writeHeader() {
    TknContext* c = m_context.get();
    // The count and the two end serials are taken from the tokens held now, not from what
    // readHeader found, because tokens may have been added or removed since.
    m_tokenCount = static_cast<std::int32_t>(m_tokens->size());
    // Only a store gets here without tokens, as save has already dealt with an empty import. Its
    // header then carries twelve zeros for both serials.
    if (m_tokens->isEmpty()) {
        m_firstToken = QLatin1String(kEmptySerial);
        m_lastToken = QLatin1String(kEmptySerial);
    } else {
        m_firstToken = ztpToQString(m_tokens->first()->serialNumber());
        m_lastToken = ztpToQString(m_tokens->last()->serialNumber());
    }
    // Listing the setters as steps lets one loop run them in order and stop at the first refusal,
    // with its code in m_lastStatus. A new header field needs a line here and a matching getter in
    // readHeader.
    const std::function<int()> steps[] = {
        [&] { return writeText(TknSetName, c, m_name); },
        [&] { return TknSetDefAddPIN(c, m_defAddPin); },
        [&] { return TknSetDefPinType(c, m_defPinType); },
        [&] { return TknSetDefAlg(c, m_defAlg); },
        [&] { return TknSetDefAppDerivedSeeds(c, m_defAppDerivedSeeds); },
        [&] { return TknSetDefBirth(c, &m_defBirth); },
        [&] { return TknSetDefDeath(c, &m_defDeath); },
        [&] { return TknSetDefDigits(c, m_defDigits); },
        [&] { return TknSetDefCopyProtection(c, m_copyProtection ? 1 : 0); },
        [&] { return TknSetDefFormFactor(c, m_defFormFactor); },
        [&] { return TknSetDefInterval(c, m_defInterval); },
        [&] { return TknSetDefKeypad(c, m_defKeypad); },
        [&] { return TknSetDefLargeWin(c, m_defLargeWin); },
        [&] { return TknSetDefMediumWin(c, m_defMediumWin); },
        [&] { return TknSetDefMode(c, m_defMode); },
        [&] { return TknSetDefPrecision(c, m_defPrecision); },
        [&] { return TknSetDefProtLevel(c, m_defProtLevel); },
        [&] { return TknSetDefRevision(c, m_defRevision); },
        [&] { return TknSetDefSmallWin(c, m_defSmallWin); },
        [&] { return TknSetDefTimeDerivedSeeds(c, m_defTimeDerivedSeeds); },
        [&] { return writeText(TknSetDest, c, m_dest); },
        [&] { return writeText(TknSetFirstToken, c, m_firstToken); },
        [&] { return TknSetFlavour(c, kTknFlavourXml); },
        [&] { return writeText(TknSetLastToken, c, m_lastToken); },
        [&] { return TknSetNumTokens(c, m_tokenCount); },
        [&] { return writeText(TknSetOrigin, c, m_origin); },
        [&] { return writeText(TknSetPurpose, c, m_purpose); },
        [&] { return TknSetVersion(c, m_version); },
    };
    for (const auto& step : steps) {
        m_lastStatus = step();
        if (m_lastStatus != kTknOk) return kTokenDbFailed;
    }
    // The count comes from the file, while the lists hold only the pairs that could be read.
    // Taking the smallest of the three keeps the index inside both lists: a count of 5 with 3
    // pairs read writes 3.
    const int count = std::min<int>(m_batchAttributeCount,
                                    std::min(m_batchAttributeNames.size(), m_batchAttributeValues.size()));
    for (int i = 0; i < count; ++i) {
        m_lastStatus = TknAddBatchAttribute(c, m_batchAttributeNames[i].toLatin1().constData(),
                                            m_batchAttributeValues[i].toLatin1().constData(), 0);
        if (m_lastStatus != kTknOk) return kTokenDbFailed;
    }
    return kTokenDbOk;
}

// Hands out the next software token and skips other records on the way. kTokenDbNothing means the
// records have ended; kTokenDbFailed means one could not be read, and the pointer is empty in both
// cases.
int XMLTokenDatabase::readToken(std::shared_ptr<Token>& token, bool first) {
    TknContext* c = m_context.get();
    for (;;) {
        m_lastStatus = first ? TknReadFirstToken(c) : TknReadNextToken(c);
        // Cleared after one read. Otherwise skipping the first record would read that same record
        // again and the loop would not end.
        first = false;
        if (m_lastStatus != kTknOk) break;
        // Bit 29 is 0x20000000, so 0x20000001 is taken and 0x10000001 is skipped. A record whose
        // form factor is negative or cannot be read is skipped as well.
        int formFactor = 0;
        // Only software tokens: records without bit 29 of their form factor are passed over.
        if (TknGetFormFactor(c, &formFactor) != kTknOk || formFactor < 0 ||
            (static_cast<std::uint32_t>(formFactor) & kSoftwareTokenFormFactor) == 0) {
            continue;
        }
        // A token already in the pointer is filled again, not replaced, so pass an empty pointer
        // to get a separate token for each record.
        m_lastStatus = tokenFromRecord(c, token);
        break;
    }
    if (m_lastStatus == kTknOk) return kTokenDbOk;
    token.reset();
    // The end of the records: nothing more in the window, or nothing more to move into it
    // (the library's read status when a loaded file has been read to its end).
    if (m_lastStatus == kTknErrNoMoreData || m_lastStatus == kTknErrRead) return kTokenDbNothing;
    logRefusal(QStringLiteral("a token record cannot be read (status %1)").arg(m_lastStatus));
    return kTokenDbFailed;
}

int XMLTokenDatabase::writeToken(const Token* token) {
    if (token == nullptr || !token->attributes()) return kTokenDbFailed;
    // The record is filled first and written only if every setter accepted its value, so a
    // half-filled record does not reach the file.
    m_lastStatus = recordFromToken(m_context.get(), *token);
    if (m_lastStatus != kTknOk) return kTokenDbFailed;
    m_lastStatus = TknWriteToken(m_context.get());
    return m_lastStatus == kTknOk ? kTokenDbOk : kTokenDbFailed;
}

int XMLTokenDatabase::save() {
    // An import without tokens has nothing to keep, so its file is removed and no empty one is
    // written.
    if (m_importMode && m_tokens->isEmpty()) {
        static_cast<void>(QFile::remove(m_path));
        return kTokenDbOk;
    }
    int rc = open(kTokenDbOpenWrite);
    if (rc == kTokenDbOk) rc = writeHeader();
    if (rc == kTokenDbOk) {
        for (const std::shared_ptr<Token>& token : *m_tokens) {
            rc = writeToken(token.get());
            if (rc != kTokenDbOk) break;
        }
    }
    // close runs even when a step has failed, so the context does not stay open. The first failure
    // is the one returned; if all steps went well, a failing close still makes the save fail.
    const int closed = close();
    return rc != kTokenDbOk ? rc : closed;
}

int XMLTokenDatabase::verifyIntegrity() {
    std::vector<std::uint8_t> certificate(kBatchCertificateMostBytes);
    // Goes in as the room in the buffer and comes back as the certificate's length, which is why
    // it is checked again before it is used.
    int size = kBatchCertificateMostBytes;
    m_lastStatus = TknGetBatchCertificate(m_context.get(), certificate.data(), &size);
    if (m_lastStatus == kTknErrNotSet) {
        logRefusal(QStringLiteral("the file carries no signer certificate"));
        return kTokenDbFailed;
    }
    if (m_lastStatus != kTknOk || size <= 0 || size > kBatchCertificateMostBytes) {
        logRefusal(QStringLiteral("the signer certificate is over %1 bytes").arg(kBatchCertificateMostBytes));
        return kTokenDbFailed;
    }
    const QString digest = certificateDigest(certificate.data(), size);
    // An empty digest is refused before the lookup, so an empty entry in the list can never match
    // it.
    if (digest.isEmpty() || !trustedSigners().contains(digest)) {
        logRefusal(QStringLiteral("its signer (certificate SHA-256 %1) is not listed in the machine setting \"%2\"")
                       .arg(digest.isEmpty() ? QStringLiteral("unknown") : digest, QLatin1String(kTrustedSignersSetting)));
        return kTokenDbFailed;
    }
    // The list is checked before the signature. A signature tested with the file's own certificate
    // shows only that the two belong together; the list is what ties that certificate to an
    // accepted signer.
    return checkSignature(certificate.data(), size);
}

// The batch signature is always checked, with the key of the file's own certificate.
int XMLTokenDatabase::checkSignature(const std::uint8_t* certificate, int length) {
    const std::vector<std::uint8_t> publicKey = certificatePublicKey(certificate, length);
    // m_lastStatus still holds kTknOk from fetching the certificate at this point, so the returned
    // code alone tells of this refusal.
    if (publicKey.empty()) {
        logRefusal(QStringLiteral("its signer certificate cannot be read"));
        return kTokenDbFailed;
    }
    m_lastStatus = TknSetVerifyKey(m_context.get(), publicKey.data(), static_cast<int>(publicKey.size()));
    // The batch is verified only after the key has been accepted. A refused key and a bad
    // signature end in the same message, told apart by the status in it.
    if (m_lastStatus == kTknOk) m_lastStatus = TknVerifyBatch(m_context.get());
    if (m_lastStatus != kTknOk) {
        logRefusal(QStringLiteral("its batch signature does not verify (status %1)").arg(m_lastStatus));
        return kTokenDbFailed;
    }
    return kTokenDbOk;
}

}  // namespace ZEL::Tavolix
