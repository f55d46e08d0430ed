#pragma once

// The write side that user interfaces hold: it checks the input the token library would take
// unchecked, forwards each change, and passes on the refresh signal, so a window connects to
// its own controller.

#include "TranslationExceptions.h"

#include <QObject>
#include <QString>
#include <QUuid>

namespace ZEL::Tavolix {

class IController : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    virtual void changeDeviceProtection(const QUuid& device) = 0;
    virtual void setTokenLabel(const QString& serial, const QString& label) = 0;
    virtual void importTokensToDevice(const QString& source, const QString& password, const QUuid& device,
                                      const QString& serial) = 0;
    virtual void deleteToken(const QString& serial) = 0;
    virtual void activateDevice(const QUuid& device) = 0;
    virtual void deactivateDevice(const QUuid& device) = 0;

signals:
    // Declared here once and emitted by the implementations.
    void deviceRefreshEvent();
};

}  // namespace ZEL::Tavolix
