/*
 * Answers D-Bus calls by passing them to the server, to its token service or to a token's own
 * core. Each bus call must pass admit before any work is done, and then hands its HRESULT to
 * answer; when either returns false, a method with a result returns a default value. Calls that
 * carry a PIN set up its wipe even before admit. Creation, release and the code calls also pass on
 * the caller's bus name, taken from the message.
 */
#include "BusObjects.h"

#include "TokenCore.h"
#include "VenbrookServer.h"

#include "ZEL/Scoped.h"
#include "platform/SecretQtText.h"

#include <QDBusMessage>

namespace ZEL::Tavolix::Broker {

// ---- class objects ----------------------------------------------------------------------

QDBusObjectPath ClassObjectsObject::CreateZelTokenService() {
    if (!m_server.admit(*this)) return {};
    // The path returned here is a constant, the same for each successful call, whereas CreateToken
    // returns the path the server fills in for that call.
    if (!m_server.answer(*this, m_server.createTokenService(message().service()))) return {};
    return QDBusObjectPath(QString::fromLatin1(kTokenServicePath));
}

QDBusObjectPath ClassObjectsObject::CreateToken() {
    if (!m_server.admit(*this)) return {};
    QString path;
    if (!m_server.answer(*this, m_server.createToken(message().service(), path))) return {};
    return QDBusObjectPath(path);
}

void ClassObjectsObject::Release(const QDBusObjectPath& object) {
    if (!m_server.admit(*this)) return;
    static_cast<void>(m_server.answer(*this, m_server.release(message().service(), object.path())));
}

// ---- the token service --------------------------------------------------------------------

TokenServiceObject::TokenServiceObject(VenbrookServer& server) : m_server(server) {
    new TokenServiceEvents(this);  // owned by this object, as adaptors are
}

namespace {

// The PIN as the call delivered it: taken out of the message's own copy, so that wiping it
// reaches the characters the call carried.
QString& callersText(const QString& text) { return const_cast<QString&>(text); }

// Wipes the caller's PIN on every way out of a call.
auto wipeOnExit(QString& pin) {
    // The guard holds a reference, not a copy, so the string must outlive it; the callers keep the
    // guard as a local, and the text belongs to the call's arguments.
    return ZEL::ScopeExit([&pin] { ZEL::Platform::secureWipeQt(pin); });
}

}  // namespace

QString TokenServiceObject::codeCall(bool next, const QString& serial, const QString& pin, int& timeleft) {
    QString& pinText = callersText(pin);
    // Set up before admit so that a refused caller's PIN is wiped too. It runs when the function
    // returns, after the service has used the text.
    const auto wipe = wipeOnExit(pinText);
    if (!m_server.admit(*this)) return {};
    TokenServiceCore* service = m_server.tokenService();
    // Without a token service there is nothing to ask, so the call is answered with E_UNEXPECTED
    // and the null pointer is not followed.
    if (service == nullptr) {
        static_cast<void>(m_server.answer(*this, E_UNEXPECTED));
        return {};
    }
    QString passcode;
    std::int32_t seconds = 0;
    const QString client = message().service();
    const HRESULT result = next ? service->getNextCode(client, serial, pinText, seconds, passcode)
                                : service->getCurrentCode(client, serial, pinText, seconds, passcode);
    if (!m_server.answer(*this, result)) return {};
    // Written only once answer has accepted the result; on the earlier returns timeleft keeps the
    // value it had on entry.
    timeleft = seconds;
    return passcode;
}

QString TokenServiceObject::getCurrentCode(const QString& serial, const QString& pin, int& timeleft) {
    return codeCall(false, serial, pin, timeleft);
}

QString TokenServiceObject::getNextCode(const QString& serial, const QString& pin, int& timeleft) {
    return codeCall(true, serial, pin, timeleft);
}

void TokenServiceObject::displayHelpTopic(const QString& topic) {
    if (!m_server.admit(*this)) return;
    if (m_server.tokenService() == nullptr) {
        static_cast<void>(m_server.answer(*this, E_UNEXPECTED));
        return;
    }
    static_cast<void>(m_server.answer(*this, m_server.tokenService()->displayHelpTopic(topic)));
}

QString TokenServiceObject::tokencodeCall(bool next) {
    if (!m_server.admit(*this)) return {};
    TokenServiceCore* service = m_server.tokenService();
    QString tokencode;
    // Stays E_FAIL when there is no service, unlike the code calls, the help call and Serials,
    // which report E_UNEXPECTED in that case.
    HRESULT result = E_FAIL;
    if (service != nullptr) {
        result = next ? service->getNextTokencode(message().service(), tokencode)
                      : service->getCurrentTokencode(message().service(), tokencode);
    }
    if (!m_server.answer(*this, result)) return {};
    return tokencode;
}

QString TokenServiceObject::getCurrentTokencode() { return tokencodeCall(false); }

QString TokenServiceObject::getNextTokencode() { return tokencodeCall(true); }

QString TokenServiceObject::Serials() {
    if (!m_server.admit(*this)) return {};
    QString serials;
    const HRESULT result = m_server.tokenService() == nullptr ? E_UNEXPECTED : m_server.tokenService()->Serials(serials);
    if (!m_server.answer(*this, result)) return {};
    return serials;
}

// ---- token objects ------------------------------------------------------------------------

TokenObject::TokenObject(VenbrookServer& server, std::unique_ptr<TokenCore> core)
    : m_server(server), m_core(std::move(core)) {}

// Defined here because the header only forward-declares TokenCore, and unique_ptr needs the
// complete type to delete it.
TokenObject::~TokenObject() = default;

// The token getters share this path: read fills the value and returns an HRESULT. The value starts
// zeroed or empty, so a read that succeeds without writing still yields a defined result. A
// refused or failed call returns a fresh default, not whatever read may have written.
template <class Value, class Read>
Value TokenObject::property(Read read) {
    if (!m_server.admit(*this)) return Value{};
    Value value{};
    if (!m_server.answer(*this, read(value))) return Value{};
    return value;
}

QString TokenObject::serialNumber() {
    // The type is spelled out because Value appears only in the return type and cannot be deduced;
    // the lambda's reference parameter has to match it.
    return property<QString>([this](QString& v) { return m_core->serialNumber(v); });
}
int TokenObject::otpInterval() {
    return property<std::int32_t>([this](std::int32_t& v) { return m_core->otpInterval(v); });
}
bool TokenObject::isPinRequired() {
    return property<bool>([this](bool& v) { return m_core->isPinRequired(v); });
}
QString TokenObject::url() {
    return property<QString>([this](QString& v) { return m_core->url(v); });
}
QString TokenObject::userId() {
    return property<QString>([this](QString& v) { return m_core->userId(v); });
}
QString TokenObject::userFirstName() {
    return property<QString>([this](QString& v) { return m_core->userFirstName(v); });
}
QString TokenObject::userLastName() {
    return property<QString>([this](QString& v) { return m_core->userLastName(v); });
}
QString TokenObject::label() {
    return property<QString>([this](QString& v) { return m_core->label(v); });
}
qlonglong TokenObject::deathDate() {
    // Carries 0 when nothing is written: the broker model reads 0 as no date.
    return property<std::int64_t>([this](std::int64_t& v) { return m_core->deathDate(v); });
}
bool TokenObject::shouldPrependPin() {
    return property<bool>([this](bool& v) { return m_core->shouldPrependPin(v); });
}
QByteArray TokenObject::iconData() {
    return property<QByteArray>([this](QByteArray& v) { return m_core->iconData(v); });
}
int TokenObject::iconType() {
    return property<std::int32_t>([this](std::int32_t& v) { return m_core->iconType(v); });
}
int TokenObject::digits() {
    return property<std::int32_t>([this](std::int32_t& v) { return m_core->digits(v); });
}
QString TokenObject::extendedAttributes() {
    return property<QString>([this](QString& v) { return m_core->extendedAttributes(v); });
}

void TokenObject::Init(const QString& serial) {
    if (!m_server.admit(*this)) return;
    static_cast<void>(m_server.answer(*this, m_core->Init(serial)));
}

bool TokenObject::IsPinValid(const QString& pin) {
    QString& pinText = callersText(pin);
    const auto wipe = wipeOnExit(pinText);
    if (!m_server.admit(*this)) return false;
    bool result = false;
    // False can mean a refused call, a check that failed or a PIN that did not match; only in the
    // last case has answer accepted the result.
    if (!m_server.answer(*this, m_core->IsPinValid(pinText, result))) return false;
    return result;
}

}  // namespace ZEL::Tavolix::Broker
