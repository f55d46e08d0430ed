#pragma once

// The translation layer over the real API and store plug-in: each test has its own settings,
// data and runtime folders and machine key, the store plug-in switched on, and a time
// provider of the tests' own that always tells the same time. The singletons the test made
// are released before the folders go.

#include "DemoStore.h"
#include "EngineTestSupport.h"

#include "engine/tokens/Token.h"

#include <QMap>
#include <QString>

#include <filesystem>
#include <memory>

namespace zel::test {

// A token to put into the store, with every attribute the store keeps.
struct StoredToken {
    QString serial;
    QString label;
    QString birthDate;  // YYYYMMDD, or empty for none
    QString deathDate;
    bool pinRequired = false;
    bool fobStyle = false;
    QString url;
    QString userId;
    QString firstName;
    QString lastName;
    QString extraAttributes;  // after the time provider's element
    int interval = 60;
    int digits = 8;
};

// A token with a serial and a label, the rest as a token file leaves it.
inline StoredToken labelled(const QString& serial, const QString& label) {
    StoredToken t;
    t.serial = serial;
    t.label = label;
    return t;
}

// The extended attributes a token is stored with: the time provider's element, then its own.
QString extendedAttributesOf(const StoredToken& wanted);

class TranslationOverStore : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;

    static std::shared_ptr<ZEL::Tavolix::Token> tokenOf(const StoredToken& wanted);
    // Imports the tokens through a token manager of this process; fails the test otherwise.
    void store(const QList<StoredToken>& tokens);

    std::filesystem::path runtime;
};

}  // namespace zel::test
