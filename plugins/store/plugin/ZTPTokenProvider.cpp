#include "plugin/ZTPTokenProvider.h"

#include "database/StandardTokens.h"
#include "engine/plugins/TimeProviders.h"
#include "engine/tokens/Token.h"
#include "platform/SecretQtText.h"
#include "plugin/ZtpQString.h"
#include "protection/SecretProtection.h"
#include "settings/PluginSettings.h"
#include "ZEL/Scoped.h"

#include <ZelLogger/ZelLogger.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QMutexLocker>

#include <stdexcept>
#include <utility>

namespace ZEL::Store {

using ZEL::Tavolix::Token;
using ZEL::Tavolix::ZelTokenData;
using ZEL::Platform::SecretQByteArray;
using ZEL::Platform::SecretQString;
using ZEL::Tavolix::ZtpBytes;

namespace {

constexpr const char* kLibraryCategory = "Software Token Library";
// How long the provider waits for its refresh thread to end before it ends it by force.
constexpr int kRefreshStopWaitMs = 5000;

QString tr(const char* text) { return QCoreApplication::translate("ZTPTokenProvider", text); }

// A serial number or label from the engine, decoded as UTF-8 in full.
QString decode(const ZtpBytes& bytes) {
    if (bytes.data() == nullptr) return QString();
    return QString::fromUtf8(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.length()));
}

// Holds the plug-in lock for a locked operation.
using PluginLock = QMutexLocker<QMutex>;

}  // namespace

QMutex& pluginMutex() {
    static QMutex mutex;
    return mutex;
}

SecureBuffer passwordDigest(const QString& password) {
    if (password.isEmpty()) return SecureBuffer();
    // Each copy of the password and of its digest wipes itself, the throw included.
    const SecretQByteArray text = password.toUtf8();
    const SecretBytes in(text.text().begin(), text.text().end());
    SecretBytes digest;
    if (!sha256Digest(in, digest)) throw std::runtime_error("password digest failed");
    const ZtpBytes bytes(digest.data(), static_cast<unsigned>(digest.size()));
    return SecureBuffer::fromBytes(bytes);
}

ZTPTokenProvider::ZTPTokenProvider(ZEL::IZelCallback* callback, ZEL::Tavolix::ITimeProviderLoader* loader,
                                   const ProviderSeams& seams)
    : m_callback(callback),
      m_manager(std::make_shared<PluginTokenManager>()),
      m_makePrompter(seams.makePrompter ? seams.makePrompter : makeDialogPrompter),
      m_refresh(seams.makeWakes ? seams.makeWakes() : std::make_shared<TimedRefreshWakes>()),
      m_timeProviders(loader),
      m_pause(seams.pause ? seams.pause : std::make_shared<SleepingPasswordPause>()),
      // The keys come from the file the tokens come from.
      m_keys([this] { return m_manager && m_manager->database() ? m_manager->database()->path() : QString(); }) {
    setupPluginLogging(kPluginLoggerName);
    m_prompter = m_makePrompter();
    if (m_manager->loadTokens() != kDatabaseOk || !m_manager->tokenMap(true)) {
        const std::shared_ptr<SQLTokenDatabase> database = m_manager->database();
        m_damagedStoreKeptAs = database ? database->keptAside() : QString();
        // A new store stands where the damaged one was; this provider only reports it.
        if (m_damagedStoreKeptAs.isEmpty()) refuseUnopenedStore(database ? database->path() : QString());
    }
    if (!m_unopenedStore.isEmpty()) return;  // nothing to watch until a provider opens it
    m_refresh.watch(m_callback, m_manager->database()->path());
    m_refresh.start(QThread::InheritPriority);
}

void ZTPTokenProvider::refuseUnopenedStore(const QString& path) {
    // Without a store there are no tokens to miss: the plug-in offers no provider, and the
    // next create tries again.
    const QFileInfo place(path);
    if (path.isEmpty() || !(place.exists() || place.isSymLink())) {
        throw std::runtime_error("The token store could not be opened");
    }
    // A store that is there but could not be opened or kept aside would read as no tokens:
    // this provider refuses to open instead, as for a damaged store, and goes with its last
    // user, so the next create tries again.
    m_unopenedStore = path;
    ZelLogger::Logger::logError(kPluginLoggerName, std::to_string(kLogStoreError) + " Error - the Zel database " +
                                                       QFile::encodeName(path).toStdString() +
                                                       " could not be opened; its tokens are not listed");
}

ZTPTokenProvider::~ZTPTokenProvider() {
    m_refresh.requestStop();
    if (!m_refresh.waitForEnd(QDeadlineTimer(kRefreshStopWaitMs))) {
        m_refresh.terminate();
        m_refresh.wait();
    }
    m_prompter.reset();
    m_password = SecureBuffer();
    m_iteration.reset();
    m_previousIteration.reset();
    m_manager.reset();
}

int ZTPTokenProvider::open(int /*mode*/) {
    if (!m_unopenedStore.isEmpty()) {
        return setProviderError(ZEL::Tavolix::kZtpStoreDamaged,
                                QStringLiteral("The token store could not be opened: ") + m_unopenedStore);
    }
    if (m_damagedStoreKeptAs.isEmpty()) return kProviderOk;
    return setProviderError(ZEL::Tavolix::kZtpStoreDamaged,
                            QStringLiteral("The token store was damaged; it was kept as ") + m_damagedStoreKeptAs);
}

PasswordPrompter& ZTPTokenProvider::prompter() {
    if (!m_prompter) m_prompter = m_makePrompter();
    return *m_prompter;
}

int ZTPTokenProvider::setProviderError(int code, const QString& text) {
    m_lastErrorCode = code;
    m_lastErrorText = text;
    return code;
}

int ZTPTokenProvider::mapManagerResult(int result) {
    if (result == ZEL::Tavolix::kTokenManagerOk) return kProviderOk;
    const int code = result == ZEL::Tavolix::kTokenManagerDuplicateToken ? kProviderDuplicateSerial : kProviderFailure;
    return setProviderError(code, QString());
}

// The iteration walks a copy of the map taken here, so that a token added or deleted by
// another thread's locked operation cannot move the cursor's map under it.
ZelTokenData* ZTPTokenProvider::first() {
    std::shared_ptr<TokenMap> snapshot;
    {
        PluginLock lock(&pluginMutex());
        std::shared_ptr<TokenMap> map = m_manager->tokenMap(!m_refresh.hasChanged());
        snapshot = map ? std::make_shared<TokenMap>(*map) : std::make_shared<TokenMap>();
    }
    PluginLock iteration(&m_iterationLock);
    m_previousIteration = std::exchange(m_iteration, std::move(snapshot));
    m_cursor = m_iteration->constBegin();
    return currentLocked();
}

ZelTokenData* ZTPTokenProvider::next() {
    PluginLock iteration(&m_iterationLock);
    if (m_iteration && m_cursor != m_iteration->constEnd()) ++m_cursor;
    return currentLocked();
}

bool ZTPTokenProvider::isDone() {
    PluginLock iteration(&m_iterationLock);
    return !m_iteration || m_cursor == m_iteration->constEnd();
}

ZelTokenData* ZTPTokenProvider::current() {
    PluginLock iteration(&m_iterationLock);
    return currentLocked();
}

ZelTokenData* ZTPTokenProvider::currentLocked() {
    if (!m_iteration || m_cursor == m_iteration->constEnd() || !m_cursor.value()) return nullptr;
    return m_cursor.value()->attributes().get();
}

int ZTPTokenProvider::tokenCount(std::size_t* count) {
    PluginLock lock(&pluginMutex());
    if (count == nullptr) return setProviderError(kProviderFailure, QString());
    const std::shared_ptr<TokenMap> map = m_manager->tokenMap(true);
    *count = map ? static_cast<std::size_t>(map->size()) : 0;
    // Tokens that could not be read are not "no tokens".
    return map ? kProviderOk : setProviderError(kProviderFailure, QString());
}

int ZTPTokenProvider::currentTime(std::uint32_t* seconds) {
    *seconds = 0;
    ZelLogger::Logger::logDebug(kLibraryCategory, "In ZTPTokenProvider::getCurrentTime() -- BEGIN");
    if (m_timeProviders == nullptr) return 1;
    ZEL::Tavolix::ITimeProvider* provider = m_timeProviders->provider();
    if (provider == nullptr) return 1;
    ZelLogger::Logger::logDebug(kLibraryCategory, "In ZTPTokenProvider::getCurrentTime() -- Provider found -- USE");
    // A provider that answers 0 has failed: no working clock tells that time.
    return ZEL::Tavolix::timeFromProvider(provider, seconds) ? 0 : 1;
}

int ZTPTokenProvider::getTokenCode(const ZtpBytes& serial, const ZtpBytes& /*pin*/, int* secondsRemaining,
                                   ZtpBytes* code, bool next) {
    PluginLock lock(&pluginMutex());
    if (!m_loggedIn) return setProviderError(kProviderNotLoggedIn, QStringLiteral(""));
    if (secondsRemaining == nullptr || code == nullptr) return setProviderError(kProviderFailure, QStringLiteral(""));
    return computeCode(decode(serial), secondsRemaining, code, next);
}

int ZTPTokenProvider::computeCode(const QString& serial, int* secondsRemaining, ZtpBytes* code, bool next) {
    if (m_manager->selectToken(serial) != ZEL::Tavolix::kTokenManagerOk || serial.isEmpty()) {
        m_manager->setLastError(ZEL::Tavolix::kTokenManagerNoSuchToken);
        return mapManagerResult(ZEL::Tavolix::kTokenManagerNoSuchToken);
    }
    const std::shared_ptr<TokenMap> map = m_manager->tokenMap(true);
    const std::shared_ptr<Token> token = map ? map->value(serial) : nullptr;
    if (!token) return mapManagerResult(ZEL::Tavolix::kTokenManagerNoSuchToken);

    std::uint32_t now = 0;
    if (currentTime(&now) != 0) return setProviderError(kProviderFailure, QStringLiteral("Error retrieving the current time"));

    // The seed is deciphered into self-wiping bytes for the calculation alone; the map's token
    // keeps its stored (enciphered) seed. A calculation gives both codes: the next request, for
    // the other code of the same token at the same second, takes them from it.
    // An HOTP code is handed out once: a request's first call (the current code; every request
    // asks it first) takes a new counter value, and only a second call on the same thread, for
    // the next code, takes the codes it made, whatever second that falls in.
    const bool standard =
        token->attributes() && ZEL::Tavolix::isStandardOtpAlgorithm(token->attributes()->algorithmType());
    const bool hotp = standard && token->attributes()->algorithmType() == ZEL::Tavolix::kOtpAlgorithmHotp;
    const std::uint32_t keptAt = hotp ? hotpRequestKey() : now;
    if (hotp && !next) m_lastCalculation.forget();
    std::shared_ptr<ZEL::Tavolix::Passcode> passcode = m_lastCalculation.take(token, keptAt, m_keys.unlockedKeyEpoch());
    if (!passcode) {
        SecretBytes seed;
        if (!decipheredTokenSeed(token, m_password, seed, &m_keys)) {
            return setProviderError(kProviderFailure, QStringLiteral(""));
        }
        if (standard) {
            StandardPasscode codes;
            if (hotp) {
                RefreshSuspension suspended(m_refresh);  // its own write of the counter
                codes = standardPasscode(*m_manager->database(), token, now, seed);
            } else {
                codes = standardPasscode(*m_manager->database(), token, now, seed);
            }
            if (!codes.passcode) return setProviderError(kProviderFailure, codes.error);
            passcode = std::move(codes.passcode);
        } else {
            passcode = m_manager->computePasscode(now, std::move(seed));
        }
        if (!passcode) return setProviderError(kProviderFailure, QStringLiteral("Error obtaining tokencode"));
        m_lastCalculation.keep(token, keptAt, m_keys.unlockedKeyEpoch(), passcode);
    }

    const int interval = token->interval();
    if (interval <= 0) return setProviderError(kProviderFailure, QStringLiteral("Error obtaining tokencode"));
    const SecretQString text = next ? passcode->nextTokencode() : passcode->tokencode();
    *code = ZtpBytes::fromQString(text);
    *secondsRemaining = interval - static_cast<int>(now % static_cast<std::uint32_t>(interval));
    return kProviderOk;
}

int ZTPTokenProvider::addToken(ZEL::Tavolix::ZelTokenImportData* token) {
    PluginLock lock(&pluginMutex());
    if (!m_loggedIn) return setProviderError(kProviderNotLoggedIn, QStringLiteral(""));
    if (token == nullptr) return setProviderError(kProviderFailure, QStringLiteral(""));
    const std::shared_ptr<TokenMap> map = m_manager->tokenMap(true);
    if (map && map->size() >= kMaxStoredTokens) return setProviderError(kProviderStoreFull, QStringLiteral(""));
    if (isStandardImport(*token)) return addStandardToken(*token, map);
    {
        ZtpBytes seed = token->seed();
        if (seed.length() != kSeedBytes) return setProviderError(kProviderFailure, QStringLiteral("Seed length invalid."));
    }
    if (!token->algorithm().aesTimeBased) return setProviderError(kProviderAlgorithmRefused, QStringLiteral(""));
    const std::shared_ptr<Token> added = Token::fromImportData(*token);
    if (!encipherTokenSeed(added, m_password, &m_keys)) return setProviderError(kProviderFailure, QStringLiteral(""));
    int result = kProviderFailure;
    {
        RefreshSuspension suspended(m_refresh);
        result = m_manager->addToken(added);
    }
    return mapManagerResult(result);
}

int ZTPTokenProvider::addStandardToken(const ZEL::Tavolix::ZelTokenImportData& token,
                                       const std::shared_ptr<TokenMap>& map) {
    StandardImport standard;
    if (const StandardImportStatus status = prepareStandardImport(token, standard);
        status != StandardImportStatus::Ok) {
        return setProviderError(kProviderAlgorithmRefused, standardImportMessage(status));
    }
    if (!map) return setProviderError(kProviderFailure, QStringLiteral(""));
    switch (findStandardDuplicate(*map, standard.parameters, standard.secret, m_password, &m_keys)) {
    case DuplicateStatus::Unique: break;
    case DuplicateStatus::Duplicate:
        return setProviderError(kProviderDuplicateToken, ZEL::Tavolix::standardOtpLabel(standard.parameters.issuer,
                                                                                        standard.parameters.account) +
                                                             QStringLiteral(" is already on this device."));
    case DuplicateStatus::Failure: return setProviderError(kProviderFailure, QStringLiteral(""));
    }
    if (!encipherTokenSeed(standard.token, m_password, &m_keys))
        return setProviderError(kProviderFailure, QStringLiteral(""));
    int result = kProviderFailure;
    {
        RefreshSuspension suspended(m_refresh);
        result = m_manager->addToken(standard.token);
    }
    return mapManagerResult(result);
}

int ZTPTokenProvider::deleteToken(const ZtpBytes& serial) {
    PluginLock lock(&pluginMutex());
    if (!m_loggedIn) return setProviderError(kProviderNotLoggedIn, QStringLiteral(""));
    m_lastCalculation.forget();  // no code outlives a deletion
    try {
        const QString wanted = decode(serial);
        int result = m_manager->selectToken(wanted);
        if (result == ZEL::Tavolix::kTokenManagerOk) {
            RefreshSuspension suspended(m_refresh);
            result = m_manager->deleteSelectedToken();
        } else if (m_manager->database()->holdsRefusedRow(wanted)) {
            // A row its MAC refused is never listed, but its owner can still remove it.
            RefreshSuspension suspended(m_refresh);
            result = m_manager->database()->deleteToken(wanted);
        }
        return mapManagerResult(result);
    } catch (...) {
        return kProviderFailure;
    }
}

int ZTPTokenProvider::setTokenLabel(const ZtpBytes& serial, const ZtpBytes& label) {
    PluginLock lock(&pluginMutex());
    if (!m_loggedIn) return setProviderError(kProviderNotLoggedIn, QStringLiteral(""));
    try {
        const QString wanted = decode(serial);
        if (!m_manager->hasToken(wanted)) return setProviderError(kProviderNoSuchSerial, QStringLiteral(""));
        int result = m_manager->selectToken(wanted);
        if (result == ZEL::Tavolix::kTokenManagerOk) {
            RefreshSuspension suspended(m_refresh);
            result = m_manager->setTokenLabel(decode(label));
        }
        return mapManagerResult(result);
    } catch (...) {
        return kProviderFailure;
    }
}

void ZTPTokenProvider::lastErrorText(ZEL::Tavolix::ZtpLastError* out) {
    if (out == nullptr) return;
    PluginLock lock(&pluginMutex());
    try {
        const QString text = m_lastErrorText.isNull() ? m_manager->errorString() : m_lastErrorText;
        out->code = m_lastErrorCode;
        const QByteArray utf8 = text.toUtf8();
        if (utf8.size() < kLastErrorTextLimit) {
            // The terminating zero is part of what is handed out.
            out->text = ZtpBytes(reinterpret_cast<const unsigned char*>(utf8.constData()),
                                 static_cast<unsigned>(utf8.size()) + 1);
        }
    } catch (...) {
        out->code = kProviderFailure;
        static const char kGeneral[] = "General Error";
        out->text = ZtpBytes(reinterpret_cast<const unsigned char*>(kGeneral), sizeof kGeneral);
    }
}

int ZTPTokenProvider::askDevicePassword() {
    if (verifyDevicePassword(m_password, &m_keys)) return kProviderOk;
    for (bool firstPass = true;; firstPass = false) {
        if (!firstPass) prompter().showError(tr("Incorrect password."));
        prompter().askPassword();
        if (prompter().dialogResult() != kDialogAccepted) return kProviderCancelled;
        const SecretQString entered = prompter().password();
        replacePassword(passwordDigest(entered));
        if (verifyDevicePassword(m_password, &m_keys)) return kProviderOk;
    }
}

int ZTPTokenProvider::login() {
    PluginLock lock(&pluginMutex());
    int result = kProviderFailure;
    try {
        result = askDevicePassword();
    } catch (...) {
        result = kProviderFailure;
    }
    if (result == kProviderOk) {
        m_loggedIn = true;
        return kProviderOk;
    }
    return setProviderError(result, QStringLiteral(""));
}

// The codes kept from the last calculation are handed out only within the login that made them.
void ZTPTokenProvider::logout() {
    PluginLock lock(&pluginMutex());
    m_loggedIn = false;
    m_lastCalculation.forget();
}

void ZTPTokenProvider::close() { logout(); }

int ZTPTokenProvider::changePassword(const QString& oldPassword, const QString& newPassword) {
    if (newPassword.size() > kMaxDevicePasswordLength) return kProviderFailure;
    const SecureBuffer oldDigest = passwordDigest(oldPassword);
    const SecureBuffer newDigest = passwordDigest(newPassword);
    if (!verifyDevicePassword(oldDigest)) return kProviderCancelled;
    bool changed = false;
    {
        RefreshSuspension suspended(m_refresh);
        changed = changeDevicePassword(oldDigest, newDigest);
    }
    if (!changed) return kProviderFailure;
    replacePassword(newDigest);
    return kProviderOk;
}

// The lock is released for the pause, so that the other threads' calls go on while a user
// who mistyped waits.
void ZTPTokenProvider::pauseAfterWrongPassword() {
    const ZEL::ScopedUnlock<QMutex> unlocked(pluginMutex());
    m_pause->pause(kWrongPasswordPause);
}

int ZTPTokenProvider::wipeStoreAndPassword() {
    bool ok = false;
    {
        RefreshSuspension suspended(m_refresh);
        ok = removeDatabaseKeys();
        replacePassword(SecureBuffer());
        ok = m_manager->wipeStore() == kDatabaseOk && ok;
        // The tokens that were listed are gone with the store.
        m_manager->tokenMap(false);
    }
    return ok ? kProviderOk : kProviderFailure;
}

int ZTPTokenProvider::changeDeviceProtection() {
    PluginLock lock(&pluginMutex());
    try {
        const bool passwordIsSet = !verifyDevicePassword(SecureBuffer());
        for (;;) {
            prompter().askChangePassword(passwordIsSet);
            if (prompter().resetRequested()) {
                if (wipeStoreAndPassword() != kProviderOk) {
                    prompter().showError(tr("Operation failed. Contact your administrator."));
                    return kProviderOk;
                }
                m_refresh.forceReport();
                prompter().showInfo(tr("Successfully deleted tokens and removed password."));
                return setProviderError(kProviderStoreWiped, QString());
            }
            if (prompter().dialogResult() != kDialogAccepted) return kProviderOk;
            const SecretQString oldPassword = prompter().oldPassword();
            const SecretQString newPassword = prompter().password();
            if (newPassword.size() > kMaxDevicePasswordLength) {
                prompter().showError(tr("Password must contain between 0 and %1 characters.").arg(kMaxDevicePasswordLength));
                continue;
            }
            const int result = changePassword(oldPassword, newPassword);
            const bool newIsEmpty = newPassword.isEmpty();
            if (result == kProviderOk) {
                if (newIsEmpty && passwordIsSet) {
                    prompter().showInfo(tr("Password removal successful."));
                } else if (!newIsEmpty) {
                    prompter().showInfo(tr("Password change successful."));
                }
                return kProviderOk;
            }
            if (result == kProviderCancelled) {
                pauseAfterWrongPassword();
                prompter().showError(tr("Incorrect password."));
                continue;
            }
            return setProviderError(result, QString());
        }
    } catch (...) {
        return setProviderError(kProviderFailure, QString());
    }
}

SecureBuffer ZTPTokenProvider::passwordBuffer() const { return m_password; }

void ZTPTokenProvider::setPasswordBuffer(const SecureBuffer& buffer) { replacePassword(buffer); }

// Codes calculated under the password that goes are not handed out under the new one.
void ZTPTokenProvider::replacePassword(const SecureBuffer& password) {
    m_password = password;
    m_lastCalculation.forget();
}

}  // namespace ZEL::Store
