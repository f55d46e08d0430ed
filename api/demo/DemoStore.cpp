/*
 * Builds software tokens in memory and imports them into the store plug-in's device. The machine
 * settings link the two halves: enableStorePlugin writes them, and importIntoStore's new manager
 * depends on them when it loads. Enabling therefore has to come first.
 */
#include "DemoStore.h"

#include "engine/manager/KelbinTokenManager.h"
#include "engine/policy/SettingsStores.h"
#include "engine/tokens/TokenAttributes.h"
#include "plugin/TokenData.h"

#include <QUuid>

namespace ZEL::Tavolix::Demo {

void enableStorePlugin(const QString& pluginPath) {
    std::shared_ptr<QSettings> machine = libraryMachineStore();
    machine->setValue(QStringLiteral("Automation"), false);
    // The registry's own form of the identifier, braced lower-case text, as the registrar writes it.
    const QString group = QUuid::fromString(QLatin1String(kStorePluginGuid)).toString(QUuid::WithBraces);
    // The mixed-case constant gives the key Plugins/{cfc64141-78df-40e3-8bbf-560e0f53799e}/path.
    machine->setValue(QStringLiteral("Plugins/") + group + QStringLiteral("/path"), pluginPath);
    // Writes the pending values out now, so that other settings objects and processes can read
    // them.
    machine->sync();
}

std::shared_ptr<Token> makeToken(const TokenToStore& wanted) {
    auto attributes = std::make_shared<TokenAttributes>();
    attributes->setSerialNumber(ZtpBytes::fromQString(wanted.serial));
    attributes->setLabel(ZtpBytes::fromQString(wanted.label));
    attributes->setInterval(wanted.interval);
    attributes->setDigits(wanted.digits);
    attributes->setAlgorithmType(kOtpAlgorithmAesTime);
    attributes->setTimeDerivedSeed(true);
    // Empty text leaves the attribute unset instead of storing an empty value.
    if (!wanted.extendedAttributes.isEmpty()) {
        attributes->setExtendedAttributes(ZtpBytes::fromQString(wanted.extendedAttributes));
    }
    auto token = std::make_shared<Token>();
    token->setAttributes(attributes);
    // The pointer carries no length: wanted.seed must point to at least 16 readable bytes.
    token->setSeed(ZtpBytes(wanted.seed, kSeedBytes));  // masked copy; the seed asked for is a published key
    return token;
}

QMap<QString, std::shared_ptr<Token>> demoTokens() {
    TokenToStore wanted;
    wanted.serial = QString::fromLatin1(kDemoSerial);
    wanted.label = QString::fromLatin1(kDemoLabel);
    // Interval 60, 8 digits and the seed come from TokenToStore's defaults.
    return {{wanted.serial, makeToken(wanted)}};
}

int importIntoStore(const QMap<QString, std::shared_ptr<Token>>& tokens) {
    KelbinTokenManager manager;
    // A failed load returns its own code and nothing is imported.
    if (const int loaded = manager.loadTokens(); loaded != kTokenManagerOk) return loaded;
    return manager.importTokens(tokens, QUuid::fromString(QLatin1String(kStoreDeviceId)));
}

}  // namespace ZEL::Tavolix::Demo
