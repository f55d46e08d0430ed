#pragma once

// The in-process controller: checks a new token name's length, forwards every change to the
// process's mutator and passes on its refresh signal. Every Controller forwards the one
// mutator's signal, so all of them emit it together.

#include "IController.h"

namespace ZEL::Tavolix {

class ITranslationLayerMutator;

class Controller : public IController {
    Q_OBJECT
public:
    // Throws the mutator's exception when the mutator cannot be made.
    Controller();
    Controller(const Controller&) = delete;
    Controller& operator=(const Controller&) = delete;

    void changeDeviceProtection(const QUuid& device) override;
    // Refuses an empty name and one of 25 UTF-16 units or more (ControllerException); blanks
    // count, callers trim first.
    void setTokenLabel(const QString& serial, const QString& label) override;
    void importTokensToDevice(const QString& source, const QString& password, const QUuid& device,
                              const QString& serial) override;
    void deleteToken(const QString& serial) override;
    void activateDevice(const QUuid& device) override;
    void deactivateDevice(const QUuid& device) override;

    // Deletes the tokens in ascending serial order; the first failure ends the walk, and the
    // tokens deleted before it stay deleted.
    void deleteAllTokens();
    // The same, keeping the token with exactly this serial number.
    void deleteOtherTokens(const QString& keepSerial);

private:
    ITranslationLayerMutator* m_mutator;  // the process's singleton, not owned
};

// The broker model's controller: web dialogs may change nothing, so every change is an empty
// operation and no refresh signal is ever emitted.
class ComController : public IController {
    Q_OBJECT
public:
    explicit ComController(QObject* parent = nullptr) : IController(parent) {}

    void changeDeviceProtection(const QUuid&) override {}
    void setTokenLabel(const QString&, const QString&) override {}
    void importTokensToDevice(const QString&, const QString&, const QUuid&, const QString&) override {}
    void deleteToken(const QString&) override {}
    void activateDevice(const QUuid&) override {}
    void deactivateDevice(const QUuid&) override {}
};

}  // namespace ZEL::Tavolix
