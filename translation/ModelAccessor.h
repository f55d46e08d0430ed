#pragma once

// The in-process read side: each operation is one or two calls of the public C API linked
// into this program, over the handle the model objects share. The token service's refresh
// notices come back as callbackEvent() on the API's thread and reach handleDeviceRefresh() on
// the thread that owns this object, through its event loop.

#include "ITranslationLayerAccessor.h"
#include "SharedTokenService.h"

namespace ZEL::Tavolix {

class ModelAccessor : public ITranslationLayerAccessor {
    Q_OBJECT
public:
    // Made by the factories only. Throws TranslationLayerException.
    ModelAccessor();
    ~ModelAccessor() override;
    ModelAccessor(const ModelAccessor&) = delete;
    ModelAccessor& operator=(const ModelAccessor&) = delete;

    TransTokenMapPtr getTokens() override;
    TransTokenPtr getTokenInfo(const QString& serial) override;
    TransPasscodePtr getCurrentCode(const QString& serial, const QString& pin) override;
    TransPasscodePtr getNextCode(const QString& serial, const QString& pin) override;
    TransDllPtr getDllInfo() override;
    TransDeviceListPtr getDevices() override;
    TransDllListPtr getPlugins() override;
    TransTokenMapPtr getDistributionTokens(const QString& path, const QString& password) override;
    TransDevicePtr getTokenDevice(const QString& serial) override;
    void selectToken(const QString& serial) override;

signals:
    void callbackEvent();

private slots:
    void handleDeviceRefresh();

private:
    // Declared in this order: the attachment goes before the handle is let go.
    Translation::TokenServiceUse m_service;
    Translation::RelayAttachment m_attachment;
    bool m_refreshPending = false;  // a notice put off until the GUI's wait for the library ends
};

}  // namespace ZEL::Tavolix
