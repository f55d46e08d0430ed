#pragma once

// The objects venbrook exports, one interface each, their members one to one with the
// broker's type library (venbrook.xml). Each call is first checked against the caller's user
// id, then handed to the server or to the object's work; a failing HRESULT becomes the
// broker's error for it.

#include "translation/BrokerBus.h"

#include <QDBusAbstractAdaptor>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>

#include <memory>

namespace ZEL::Tavolix::Broker {

class TokenCore;
class VenbrookServer;

class ClassObjectsObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Zel.Venbrook.ClassObjects")
public:
    explicit ClassObjectsObject(VenbrookServer& server) : m_server(server) {}

public slots:
    Q_SCRIPTABLE QDBusObjectPath CreateZelTokenService();
    Q_SCRIPTABLE QDBusObjectPath CreateToken();
    Q_SCRIPTABLE void Release(const QDBusObjectPath& object);

private:
    VenbrookServer& m_server;
};

class TokenServiceObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Zel.Venbrook.IZelTokenService")
public:
    explicit TokenServiceObject(VenbrookServer& server);

public slots:
    Q_SCRIPTABLE QString getCurrentCode(const QString& serial, const QString& pin, int& timeleft);
    Q_SCRIPTABLE QString getNextCode(const QString& serial, const QString& pin, int& timeleft);
    Q_SCRIPTABLE void displayHelpTopic(const QString& topic);
    Q_SCRIPTABLE QString getCurrentTokencode();
    Q_SCRIPTABLE QString getNextTokencode();
    Q_SCRIPTABLE QString Serials();

private:
    QString codeCall(bool next, const QString& serial, const QString& pin, int& timeleft);
    QString tokencodeCall(bool next);

    VenbrookServer& m_server;
};

// The event interface: declared and offered, never raised (no client listens).
class TokenServiceEvents : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Zel.Venbrook.IZelTokenServiceEvents")
public:
    explicit TokenServiceEvents(QObject* parent) : QDBusAbstractAdaptor(parent) {}

signals:
    void Refresh();
};

class TokenObject : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "Zel.Venbrook.IToken")
public:
    TokenObject(VenbrookServer& server, std::unique_ptr<TokenCore> core);
    ~TokenObject() override;

public slots:
    Q_SCRIPTABLE QString serialNumber();
    Q_SCRIPTABLE int otpInterval();
    Q_SCRIPTABLE bool isPinRequired();
    Q_SCRIPTABLE QString url();
    Q_SCRIPTABLE QString userId();
    Q_SCRIPTABLE QString userFirstName();
    Q_SCRIPTABLE QString userLastName();
    Q_SCRIPTABLE QString label();
    Q_SCRIPTABLE qlonglong deathDate();
    Q_SCRIPTABLE bool shouldPrependPin();
    Q_SCRIPTABLE QByteArray iconData();
    Q_SCRIPTABLE int iconType();
    Q_SCRIPTABLE int digits();
    Q_SCRIPTABLE QString extendedAttributes();
    Q_SCRIPTABLE void Init(const QString& serial);
    Q_SCRIPTABLE bool IsPinValid(const QString& pin);

private:
    template <class Value, class Read>
    Value property(Read read);

    VenbrookServer& m_server;
    std::unique_ptr<TokenCore> m_core;
};

}  // namespace ZEL::Tavolix::Broker
