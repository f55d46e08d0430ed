/*
 * Forwards each change to the in-process mutator and builds two bulk deletions on top. These take
 * the serials from the in-process accessor's token map and send them one by one through
 * deleteToken(), so a failure surfaces as the mutator's own exception. A new token name is the one
 * input checked before it goes on.
 */
#include "Controller.h"

#include "ITranslationLayerAccessor.h"
#include "ITranslationLayerMutator.h"
#include "TranslationFactories.h"

namespace ZEL::Tavolix {
namespace {

// The longest token name a user may give, in UTF-16 units.
constexpr qsizetype kLongestLabel = 24;

}  // namespace

Controller::Controller() : m_mutator(getTranslationLayerMutator(kInProcessModel)) {
    connect(m_mutator, &ITranslationLayerMutator::deviceRefreshEvent, this, &IController::deviceRefreshEvent);
}

void Controller::changeDeviceProtection(const QUuid& device) { m_mutator->changeDeviceProtection(device); }

void Controller::setTokenLabel(const QString& serial, const QString& label) {
    if (label.isEmpty()) throw ControllerException(QObject::tr("Token name cannot be blank."));
    // The limit counts UTF-16 units, so 24 pass and 25 are refused; a character outside the Basic
    // Multilingual Plane takes two, and 12 of them fill the name.
    if (label.size() > kLongestLabel)
        throw ControllerException(QObject::tr("Token name must contain between 1 and 24 characters."));
    m_mutator->setTokenLabel(serial, label);
}

void Controller::importTokensToDevice(const QString& source, const QString& password, const QUuid& device,
                                      const QString& serial) {
    m_mutator->importTokensToDevice(source, password, device, serial);
}

void Controller::deleteToken(const QString& serial) { m_mutator->deleteToken(serial); }

void Controller::activateDevice(const QUuid& device) { m_mutator->activateDevice(device); }

void Controller::deactivateDevice(const QUuid& device) { m_mutator->deactivateDevice(device); }

void Controller::deleteAllTokens() { deleteOtherTokens(QString()); }

void Controller::deleteOtherTokens(const QString& keepSerial) {
    const TransTokenMapPtr tokens = getTranslationLayerAccessor(kInProcessModel)->getTokens();
    if (!tokens) return;
    const TransTokenMap walk = *tokens;  // a copy: the deletions may reach the shared map's holder
    for (const TransTokenPtr& token : walk) {
        if (!token) continue;
        // Only a null serial means that nothing is kept, which is what deleteAllTokens() passes;
        // an empty but non-null one is still compared.
        if (!keepSerial.isNull() && token->serialNumber() == keepSerial) continue;
        deleteToken(token->serialNumber());
    }
}

}  // namespace ZEL::Tavolix
