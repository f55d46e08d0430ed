#include "DemoStore.h"

#include "engine/KelbinTokenManager.h"
#include "engine/SettingsStores.h"
#include "engine/TokenAttributes.h"
#include "plugin/TokenData.h"

namespace ZEL::Tavolix::Demo {

void enableStorePlugin(const QString& pluginPath) {
    std::shared_ptr<QSettings> machine = libraryMachineStore();
    machine->setValue(QStringLiteral("Automation"), false);
    machine->setValue(QStringLiteral("Plugins/") + QString::fromLatin1(kStorePluginGuid) + QStringLiteral("/path"),
                      pluginPath);
    machine->sync();
}

std::shared_ptr<Token> makeToken(const TokenSpec& spec) {
    auto attributes = std::make_shared<TokenAttributes>();
    attributes->setSerialNumber(ZtpBytes::fromQString(spec.serial));
    attributes->setLabel(ZtpBytes::fromQString(spec.label));
    attributes->setInterval(spec.interval);
    attributes->setDigits(spec.digits);
    attributes->setAlgorithmType(kOtpAlgorithmAesTime);
    attributes->setTimeDerivedSeed(true);
    if (!spec.extendedAttributes.isEmpty()) {
        attributes->setExtendedAttributes(ZtpBytes::fromQString(spec.extendedAttributes));
    }
    auto token = std::make_shared<Token>();
    token->setAttributes(attributes);
    token->setSeed(ZtpBytes(spec.seed, kSeedBytes));  // masked copy; the spec's seed is a published key
    return token;
}

QMap<QString, std::shared_ptr<Token>> demoTokens() {
    TokenSpec spec;
    spec.serial = QString::fromLatin1(kDemoSerial);
    spec.label = QString::fromLatin1(kDemoLabel);
    return {{spec.serial, makeToken(spec)}};
}

int importIntoStore(const QMap<QString, std::shared_ptr<Token>>& tokens) {
    KelbinTokenManager manager;
    manager.loadTokens();
    return manager.importTokens(tokens, QUuid::fromString(QLatin1String(kStoreDeviceId)));
}

}  // namespace ZEL::Tavolix::Demo
