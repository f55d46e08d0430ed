#pragma once

// The write side of the translation layer. Every failure is a TranslationLayerException
// (possibly a PasswordException).

#include "TranslationExceptions.h"

#include <QObject>
#include <QString>
#include <QUuid>

namespace ZEL::Tavolix {

class ITranslationLayerMutator : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void changeDeviceProtection(const QUuid& device) = 0;
    virtual void setTokenLabel(const QString& serial, const QString& label) = 0;
    // An empty serial imports every token of the source.
    virtual void importTokensToDevice(const QString& source, const QString& password, const QUuid& device,
                                      const QString& serial) = 0;
    virtual void deleteToken(const QString& serial) = 0;
    virtual void activateDevice(const QUuid& device) = 0;
    virtual void deactivateDevice(const QUuid& device) = 0;

signals:
    // The token or device lists changed: readers should reload. Declared here once and
    // emitted by the implementations.
    void deviceRefreshEvent();
};

}  // namespace ZEL::Tavolix
