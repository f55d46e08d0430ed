#include "StandardImport.h"

#include "kelbin32/Kelbin32.h"

#include "engine/manager/KelbinTokenManager.h"
#include "engine/manager/PluginAggTokenDatabase.h"
#include "engine/policy/SettingsStores.h"
#include "plugin/ZtpQString.h"
#include "provisioning/StandardSource.h"

#include <ZelLogger/ZelLogger.h>

#include <QStringList>

namespace ZEL::Tavolix::Api {
namespace {

// GetTokenError's text holds 63 bytes: a list of labels is cut with this mark.
constexpr qsizetype kMostMessageBytes = 63;
constexpr char kAlreadyHere[] = " already on this device";

QString labelOf(const Token& token) { return ztpToQString(token.label()); }

// The text within the bytes GetTokenError holds, cut between characters.
QString fitted(const QString& text) {
    if (text.toUtf8().size() <= kMostMessageBytes) return text;
    QString cut = text;
    while (!cut.isEmpty() && cut.toUtf8().size() > kMostMessageBytes - 3) cut.chop(1);
    if (!cut.isEmpty() && cut.back().isHighSurrogate()) cut.chop(1);
    return cut + QStringLiteral("...");
}

// "Issuer: account is already on this device.", or how many of them are.
QString alreadyStoredMessage(const QStringList& labels, qsizetype offered) {
    if (labels.size() == 1 && offered == 1)
        return fitted(labels.first() + QStringLiteral(" is") + QLatin1String(kAlreadyHere) + QLatin1Char('.'));
    if (labels.size() == offered)
        return QStringLiteral("All %1 tokens are").arg(labels.size()) + QLatin1String(kAlreadyHere) + QLatin1Char('.');
    return fitted(QStringLiteral("%1 of %2 tokens were").arg(labels.size()).arg(offered) + QLatin1String(kAlreadyHere) +
                  QStringLiteral(": ") + labels.join(QStringLiteral(", ")) + QLatin1Char('.'));
}

void takeBack(KelbinTokenManager& manager, const QStringList& stored) {
    for (const QString& serial : stored) {
        // What cannot be taken back stays listed; the import still fails.
        static_cast<void>(manager.deleteToken(serial));
    }
}

}  // namespace

int failStandardSource(SessionCall& call, int code, const std::string& message) {
    const int error = code == kProvisionerNotXml ? KELBIN32_ERROR_WRONG_FILE_KIND : KELBIN32_ERROR_BAD_TOKEN_SOURCE;
    ZelLogger::Logger::logError(kLibraryCategory, "Standard token import refused: " + message);
    call.manager.setLastError(error, fitted(QString::fromStdString(message)));
    return kFailure;
}

int importStandardTokens(SessionCall& call, const ProvisionedTokens& tokens, const QUuid& target) {
    for (const std::shared_ptr<Token>& token : tokens) {
        if (!token) return call.fail(KELBIN32_ERROR_GENERAL);
    }
    // All at once, as a token file's tokens go in; only when the device holds one of them
    // already does each go in on its own, so that the others still come in. A device may
    // encipher the seeds it is handed: each goes in on its own from a copy made before.
    ProvisionedTokens copies;
    for (auto it = tokens.constBegin(); it != tokens.constEnd(); ++it)
        copies.insert(it.key(), std::make_shared<Token>(*it.value()));
    const int together = call.manager.importTokens(tokens, target);
    if (together == kTokenManagerOk) return kSuccess;
    if (together != kDatabaseAlreadyStored) return kFailure;  // the manager recorded the device's code

    QStringList stored;
    QStringList already;
    for (auto it = copies.constBegin(); it != copies.constEnd(); ++it) {
        ProvisionedTokens one;
        one.insert(it.key(), it.value());
        const int result = call.manager.importTokens(one, target);
        if (result == kTokenManagerOk) {
            stored << it.key();
        } else if (result == kDatabaseAlreadyStored) {
            already << labelOf(*it.value());
        } else {
            takeBack(call.manager, stored);
            return kFailure;  // the manager recorded the device's code
        }
    }
    if (!already.isEmpty()) {
        const QString message = alreadyStoredMessage(already, tokens.size());
        ZelLogger::Logger::logInfo(kLibraryCategory, "Standard token import: " + message.toStdString());
        call.manager.setLastError(KELBIN32_ERROR_ALREADY_ON_DEVICE, message);
        if (stored.isEmpty()) return kFailure;
    }
    return kSuccess;
}

}  // namespace ZEL::Tavolix::Api
