/*
 * Gives each test its own environment and fills the token store from plain descriptions. SetUp
 * runs the base fixture first, because the runtime folder is built under its directory, then
 * registers the test time provider and enables the store plug-in. A test then calls store, which
 * builds its tokens through tokenOf and imports them in one call.
 */
#include "TranslationStoreFixture.h"

#include "engine/policy/SettingsStores.h"
#include "engine/tokens/TokenAttributes.h"
#include "translation/TranslationFactories.h"

#include <sys/stat.h>

namespace zel::test {

using namespace ZEL::Tavolix;

void TranslationOverStore::SetUp() {
    EngineTest::SetUp();
    runtime = dir / "runtime";
    // The mode is set explicitly because the umask could leave the folder open to others, while
    // the XDG rules want a runtime folder for its owner alone.
    std::filesystem::create_directories(runtime);
    ::chmod(runtime.c_str(), 0700);
    env.set("XDG_RUNTIME_DIR", runtime.string());
    auto machine = libraryMachineStore();
    machine->setValue(QStringLiteral("TimeProviders/") + QStringLiteral(TRANSLATION_TIME_GUID) +
                          QStringLiteral("/path"),
                      QStringLiteral(TRANSLATION_TIME_PROVIDER));
    machine->sync();
    Demo::enableStorePlugin(QStringLiteral(TRANSLATION_STORE_PLUGIN));
}

void TranslationOverStore::TearDown() {
    releaseTranslationLayerAccessor(kInProcessModel);
    releaseTranslationLayerMutator(kInProcessModel);
    EngineTest::TearDown();
}

QString extendedAttributesOf(const StoredToken& wanted) {
    return QStringLiteral("<TimeProviderID>" TRANSLATION_TIME_GUID "</TimeProviderID>") + wanted.extraAttributes;
}

std::shared_ptr<Token> TranslationOverStore::tokenOf(const StoredToken& wanted) {
    Demo::TokenToStore base;
    base.serial = wanted.serial;
    base.label = wanted.label;
    base.interval = wanted.interval;
    base.digits = wanted.digits;
    base.extendedAttributes = extendedAttributesOf(wanted);
    std::shared_ptr<Token> token = Demo::makeToken(base);
    const std::shared_ptr<TokenAttributes> attributes = token->attributes();
    // Copies at most as many characters as the field holds, so a longer text is cut and an empty
    // one leaves the date as constructed.
    const auto date = [](const QString& text) {
        ZtpCompactDate d;
        const QByteArray bytes = text.toLatin1();
        for (qsizetype i = 0; i < bytes.size() && i < qsizetype(sizeof d.text); ++i) d.text[i] = bytes[i];
        return d;
    };
    attributes->setBirthDate(date(wanted.birthDate));
    attributes->setDeathDate(date(wanted.deathDate));
    attributes->setPinRequired(wanted.pinRequired);
    attributes->setFobStyle(wanted.fobStyle);
    attributes->setUrl(ZtpBytes::fromQString(wanted.url));
    attributes->setUserId(ZtpBytes::fromQString(wanted.userId));
    attributes->setFirstName(ZtpBytes::fromQString(wanted.firstName));
    attributes->setLastName(ZtpBytes::fromQString(wanted.lastName));
    return token;
}

void TranslationOverStore::store(const QList<StoredToken>& tokens) {
    QMap<QString, std::shared_ptr<Token>> map;
    // A serial given twice keeps only its last token, since insert replaces the earlier entry.
    for (const StoredToken& t : tokens) map.insert(t.serial, tokenOf(t));
    // A failed ASSERT leaves only this function; the calling test goes on unless it checks for the
    // failure itself.
    ASSERT_EQ(Demo::importIntoStore(map), 0);
}

}  // namespace zel::test
