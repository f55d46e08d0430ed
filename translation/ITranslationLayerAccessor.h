#pragma once

// The read side of the translation layer: tokens, codes, the library, devices and plug-ins.
// Every failure is a TranslationLayerException (possibly a PasswordException).

#include "TranslationDeviceInfo.h"
#include "TranslationDllInfo.h"
#include "TranslationExceptions.h"
#include "TranslationPasscodeInfo.h"
#include "TranslationTokenInfo.h"

#include <QObject>
#include <QString>

namespace ZEL::Tavolix {

class ITranslationLayerAccessor : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual TransTokenMapPtr getTokens() = 0;
    virtual TransTokenPtr getTokenInfo(const QString& serial) = 0;
    virtual TransPasscodePtr getCurrentCode(const QString& serial, const QString& pin) = 0;
    virtual TransPasscodePtr getNextCode(const QString& serial, const QString& pin) = 0;
    virtual TransDllPtr getDllInfo() = 0;
    virtual TransDeviceListPtr getDevices() = 0;
    virtual TransDllListPtr getPlugins() = 0;
    virtual TransTokenMapPtr getDistributionTokens(const QString& path, const QString& password) = 0;
    virtual TransDevicePtr getTokenDevice(const QString& serial) = 0;
    virtual void selectToken(const QString& serial) = 0;
};

}  // namespace ZEL::Tavolix
