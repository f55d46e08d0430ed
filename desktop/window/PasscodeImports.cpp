// The passcode window's imports: the queue of token files (and the CT-KIP marker) waiting for
// the import before them to finish, the entry points that fill it, the hand-over to the import
// orchestrator and what follows a finished import; and the token-expiry check with its notices.

#include "window/PasscodeMode.h"

#include "TokenExpiry.h"
#include "dialogs/ExpirationNotification.h"
#include "import/SuperHeroImport.h"
#include "platform/MachineBiometrics.h"
#include "settings/DesktopSettings.h"
#include "translation/ITranslationLayerAccessor.h"
#include "window/LibraryFailure.h"

#include <QDir>
#include <QMutexLocker>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kCtkipMarker = "CTKIP";
constexpr const char* kTokenFilePattern = "*.tvtid";

enum ImportStart { kImportStarted = 0, kImportCancelled = 1, kImportFailed = 2 };
enum ExpiryNoticeKind { kOneExpiringSoon = 0, kManyExpiringSoon = 1, kOneExpired = 2, kManyExpired = 3 };

}  // namespace

void PasscodeMode::setUpImports() {
    importer = new SuperHeroImport(this, true);
    importer->setParent(this);  // it does not take the window as its parent itself
    importer->setHasTokens(true);
    connect(importer, &SuperHeroImport::complete, this, &PasscodeMode::importFinished);
}

// A path already waiting is not added twice; the comparison is on the exact text. Paths leave in
// the order they came.
void PasscodeMode::queueImport(const QString& path) {
    QMutexLocker lock(&importQueueMutex);
    if (!importQueue.contains(path)) importQueue.append(path);
}

QString PasscodeMode::takeQueuedImport() {
    QMutexLocker lock(&importQueueMutex);
    return importQueue.isEmpty() ? QString() : importQueue.takeFirst();
}

bool PasscodeMode::hasQueuedImports() {
    QMutexLocker lock(&importQueueMutex);
    return !importQueue.isEmpty();
}

// Only fills the queue and starts nothing. True means there was something to queue, even if it was
// waiting there already.
bool PasscodeMode::importFilesFromPath(const QString& path) {
    if (path == QLatin1String(kCtkipMarker)) {
        queueImport(path);
        return true;
    }
    const QDir folder(path);
    const QFileInfoList found =
        folder.entryInfoList(QStringList{QString::fromLatin1(kTokenFilePattern)}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : found) {
        QString queued = file.absoluteFilePath();
        queued.replace(QLatin1Char('\\'), QLatin1Char('/'));
        queueImport(queued);
    }
    return !found.isEmpty();
}

// One import runs at a time: while importBusy is set the file waits in the queue, and
// finishImport() takes it from there.
void PasscodeMode::doubleClickImport(const QString& file) {
    if (importBusy) {
        queueImport(file);
        return;
    }
    importBusy = true;
    (void)importFile(file, true);
}

bool PasscodeMode::importFile(const QString& filePath, bool autoImport) {
    // A slot that reaches the library: its failure ends the run with the library's box.
    bool started = false;
    // When the library throws, started keeps its false, so the caller sees an import that did not
    // start.
    guardLibraryCalls([&] { started = startImport(filePath, autoImport); });
    return started;
}

bool PasscodeMode::startImport(const QString& filePath, bool autoImport) {
    const qsizetype count = tokens ? tokens->size() : 0;
    // A quiet pass: it counts without showing notices and leaves expiryCheckPending as it was, so
    // a later pass can still notify.
    const int expired = checkTokenExpiry(false);
    const bool allExpired = count == expired;
    // A list that is null is not an empty one: the importer is then told that there are tokens.
    const bool emptyList = tokens && tokens->isEmpty();
    importer->setHasTokens(!emptyList);
    if (filePath == QLatin1String(kCtkipMarker)) {
        importBusy = false;
        if (emptyList || allExpired) {
            QString user;
            const auto biometrics = ZEL::Platform::createMachineBiometrics();
            // Without a user id the request still goes out, with an empty user.
            if (!biometrics || !biometrics->userSid(&user)) user.clear();
            return importer->importCtkip(policyCtkipUrl(), user);
        }
        (void)checkTokenExpiry(true);
        setCurrentToken(currentToken);
        return false;
    }
    const int started = importer->importToken(filePath, true, autoImport);
    // With importBusy set, as doubleClickImport() does before it starts, a cancel leaves the
    // window open. The window's own request for a first token comes here with the flag clear, and
    // cancelling that one closes it.
    if (started == kImportCancelled && emptyList && !importBusy) closeForMissingToken(this);
    return started == kImportStarted;
}

void PasscodeMode::importFinished(TransTokenPtr importedToken, bool autoImport) {
    guardLibraryCalls([&] { finishImport(importedToken, autoImport); });
}

// Order matters: the token list is read again before the new token is looked up in it, so the
// window selects the fresh record. Each call starts at most one queued import, whose own
// completion leads back here for the next.
void PasscodeMode::finishImport(const TransTokenPtr& importedToken, bool) {
    importBusy = false;
    tokens = accessor->getTokens();
    (void)checkTokenExpiry(true);
    if (importedToken && tokens) {
        const auto found = tokens->constFind(importedToken->serialNumber());
        if (found != tokens->constEnd()) setCurrentToken(*found);
    }
    if (!hasQueuedImports()) {
        if (tokens && !tokens->isEmpty()) {
            if (currentToken) setCurrentToken(currentToken);
        } else {
            (void)importFile(QString(), false);
        }
        return;
    }
    // Set again before the start, so that files arriving meanwhile are queued.
    importBusy = true;
    (void)importFile(takeQueuedImport(), false);
}

// Returns the number of expired tokens, or 0 when the check is no longer pending. A pass with
// notify uses the check up, even if no notice is shown.
int PasscodeMode::checkTokenExpiry(bool notify) {
    if (!tokens || tokens->isEmpty() || !expiryCheckPending) return 0;
    // Cleared before any dialog opens: its event loop may lead back here, and that call then
    // returns at once.
    if (notify) expiryCheckPending = false;
    const int limit = policyTokenExpirationNotification();
    int soonCount = 0;
    int expiredCount = 0;
    qint64 soonest = 0;
    QString soonName;
    QString expiredName;
    for (const TransTokenPtr& token : *tokens) {
        if (!token) continue;
        const std::optional<qint64> days = daysUntilExpiry(token->deathDate());
        if (!days) continue;  // a date that cannot be read is no expiry
        // With a limit of 14, a token with 14 days left is expiring soon, one with 15 is not
        // counted, and one with 0 or fewer is expired.
        if (*days > 0 && *days <= limit) {
            ++soonCount;
            soonName = token->displayName();
            // The first hit must set soonest, since its initial 0 is below any day count that gets
            // here. Tokens with 9 and 4 days left give 9, then 4.
            if (soonCount == 1 || *days < soonest) soonest = *days;
        } else if (*days <= 0) {
            ++expiredCount;
            expiredName = token->displayName();
        }
    }
    if (!notify || limit == 0) return expiredCount;
    const bool renewal = !policyTokenRenewalUrl().isEmpty();
    auto notice = [this](int kind, const QString& name, qint64 days) {
        ExpirationNotification dialog(kind, name, static_cast<int>(days), window());
        dialog.exec();
    };
    // At most one notice is shown per pass. Tokens about to expire go before expired ones, which
    // are announced only when a renewal address is configured.
    if (soonCount == 1) {
        notice(kOneExpiringSoon, soonName, soonest);
    } else if (soonCount >= 2) {
        notice(kManyExpiringSoon, QString(), soonest);
    } else if (expiredCount == 1 && renewal) {
        notice(kOneExpired, expiredName, 0);
    } else if (expiredCount >= 2 && renewal) {
        notice(kManyExpired, QString(), 0);
    }
    return expiredCount;
}

}  // namespace ZEL::Tavolix
