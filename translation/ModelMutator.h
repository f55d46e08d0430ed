#pragma once

// The in-process write side over the public C API, sharing the model objects' handle. After
// each refresh notice it re-reads the token list and emits deviceRefreshEvent() on the thread
// that owns it.

#include "ITranslationLayerMutator.h"
#include "SharedTokenService.h"

namespace ZEL::Tavolix {

class ModelMutator : public ITranslationLayerMutator {
    Q_OBJECT
public:
    // Made by the factories only. Throws TranslationLayerException.
    ModelMutator();
    ~ModelMutator() override;
    ModelMutator(const ModelMutator&) = delete;
    ModelMutator& operator=(const ModelMutator&) = delete;

    void changeDeviceProtection(const QUuid& device) override;
    void setTokenLabel(const QString& serial, const QString& label) override;
    void importTokensToDevice(const QString& source, const QString& password, const QUuid& device,
                              const QString& serial) override;
    void deleteToken(const QString& serial) override;
    void activateDevice(const QUuid& device) override;
    // The token service does not support deactivation: this always throws, with whatever
    // error the service last recorded for the handle.
    void deactivateDevice(const QUuid& device) override;

signals:
    void callbackEvent();

private slots:
    void handleDeviceRefresh();

private:
    Translation::TokenServiceUse m_service;
    Translation::RelayAttachment m_attachment;
    bool m_refreshPending = false;  // a notice put off until the GUI's wait for the library ends
};

}  // namespace ZEL::Tavolix
