#include "ComModelAccessor.h"

#include "platform/SecretQtText.h"

#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDateTime>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <thread>

namespace ZEL::Tavolix {

using namespace Broker;

namespace {

// The IToken properties the list is built from, in the order they are read.
constexpr const char* kSerialNumber = "serialNumber";
constexpr const char* kExtendedAttributes = "extendedAttributes";
constexpr const char* kLabel = "label";
constexpr const char* kUserLastName = "userLastName";
constexpr const char* kUserFirstName = "userFirstName";
constexpr const char* kUserId = "userId";
constexpr const char* kUrl = "url";
constexpr const char* kIconData = "iconData";
constexpr const char* kShouldPrependPin = "shouldPrependPin";
constexpr const char* kIsPinRequired = "isPinRequired";
constexpr const char* kDigits = "digits";
constexpr const char* kOtpInterval = "otpInterval";
constexpr const char* kDeathDate = "deathDate";
constexpr const char* kIconType = "iconType";

constexpr std::int64_t kLow32Bits = 0xFFFFFFFF;

// Every accessor connects under a name of its own, so each is a client of its own.
QString newConnectionName() {
    static std::atomic<int> made{0};
    return QStringLiteral("zel-broker-model-%1").arg(++made);
}

QDBusConnection connectToBroker(const QString& name) {
    const QString address = sessionBusAddress();
    if (address.isEmpty()) return QDBusConnection(name);  // not connected
    return QDBusConnection::connectToBus(address, name);
}

[[noreturn]] void throwStartFailure() {
    throw TranslationLayerException(0, QStringLiteral("Error starting service"), QString());
}

bool isError(const QDBusMessage& reply) { return reply.type() != QDBusMessage::ReplyMessage; }

std::optional<HRESULT> brokerResultOf(const QDBusMessage& reply) {
    return hresultOfError(reply.errorName(), reply.errorMessage());
}

// A failed read while loading: the broker's HRESULT with empty texts; anything else (no
// answer, a reply of the wrong shape) is the loading's catch-all.
[[noreturn]] void throwLoadFailure(const QDBusMessage& reply) {
    if (const std::optional<HRESULT> result = brokerResultOf(reply)) {
        throw TranslationLayerException(*result, QString(), QString());
    }
    throw TranslationLayerException(0, QStringLiteral("Error getting token list"), QString());
}

// A null date when the broker carries 0; else the low 32 bits are a Julian day number.
QDate deathDateOf(std::int64_t value) {
    if (value == 0) return {};
    return QDate::fromJulianDay(value & kLow32Bits);
}

// Whether an activation met a broker on its way out rather than a failure: it answered that it
// is stopping (it has given up its name already), or it went away without answering, or its
// objects were gone. The same activation tried again starts a fresh broker.
bool brokerWasEnding(const QDBusMessage& reply) {
    if (brokerResultOf(reply) == CO_E_SERVER_STOPPING) return true;
    const QString name = reply.errorName();
    return name == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
           name == QLatin1String("org.freedesktop.DBus.Error.UnknownObject");
}

// A broker that ends between the bus's routing and its answer is met again once, not more: a
// fresh broker that ends at once would be a real failure.
constexpr int kActivationAttempts = 2;

// How often a code call waiting for the broker looks whether it was cancelled.
constexpr std::chrono::milliseconds kCancelCheck{1};

[[noreturn]] void throwNotImplemented() {
    throw TranslationLayerException(0, QStringLiteral("not impled"), QString());
}

}  // namespace

ComModelAccessor::ComModelAccessor() : m_connectionName(newConnectionName()), m_bus(connectToBroker(m_connectionName)) {
    try {
        if (!m_bus.isConnected()) throwStartFailure();
        // Activation: the bus starts venbrook when it is not running.
        QDBusMessage made;
        for (int attempt = 0; attempt < kActivationAttempts; ++attempt) {
            made = call(QString::fromLatin1(kClassObjectsPath), kClassObjectsInterface, kCreateZelTokenService);
            if (!isError(made) || !brokerWasEnding(made)) break;
        }
        if (isError(made)) throwStartFailure();
        m_haveService = true;
        loadTokens();
    } catch (...) {
        // Leaving the bus drops whatever the broker holds for this client.
        QDBusConnection::disconnectFromBus(m_connectionName);
        throw;
    }
}

ComModelAccessor::~ComModelAccessor() {
    m_tokens.reset();
    QDBusConnection::disconnectFromBus(m_connectionName);
}

QDBusMessage ComModelAccessor::call(const QString& path, const char* interface, const char* method,
                                    const QVariantList& arguments) const {
    QDBusMessage message = QDBusMessage::createMethodCall(QString::fromLatin1(kServiceName), path,
                                                          QString::fromLatin1(interface), QString::fromLatin1(method));
    message.setArguments(arguments);
    return m_bus.call(message);
}

QDBusMessage ComModelAccessor::codeCall(const char* method, const QVariantList& arguments) const {
    QDBusMessage message =
        QDBusMessage::createMethodCall(QString::fromLatin1(kServiceName), QString::fromLatin1(kTokenServicePath),
                                       QString::fromLatin1(kTokenServiceInterface), QString::fromLatin1(method));
    message.setArguments(arguments);
    // The bus's own thread takes the answer in, so this thread may stop waiting at any time;
    // an answer that comes after that is dropped with the pending call.
    const QDBusPendingCall pending = m_bus.asyncCall(message);
    while (!pending.isFinished()) {
        if (m_cancelled.load(std::memory_order_acquire)) throw ComError(RPC_E_CALL_CANCELED);
        std::this_thread::sleep_for(kCancelCheck);
    }
    return pending.reply();
}

void ComModelAccessor::cancelCalls() noexcept { m_cancelled.store(true, std::memory_order_release); }

void ComModelAccessor::loadTokens() {
    try {
        auto tokens = std::make_shared<TransTokenMap>();
        const QString servicePath = QString::fromLatin1(kTokenServicePath);
        const QDBusMessage serials = call(servicePath, kTokenServiceInterface, "Serials");
        if (isError(serials) || serials.arguments().size() != 1) throwLoadFailure(serials);
        const QStringList list = serials.arguments().constFirst().toString().split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (const QString& serial : list) {
            const QDBusMessage made = call(QString::fromLatin1(kClassObjectsPath), kClassObjectsInterface, kCreateToken);
            if (isError(made) || made.arguments().size() != 1) continue;  // a token that cannot be made is left out
            const QString path = made.arguments().constFirst().value<QDBusObjectPath>().path();
            if (path.isEmpty()) continue;
            TransTokenPtr token;
            try {
                token = readToken(path, serial);
            } catch (...) {
                static_cast<void>(call(QString::fromLatin1(kClassObjectsPath), kClassObjectsInterface, kRelease,
                                       {QVariant::fromValue(QDBusObjectPath(path))}));
                throw;
            }
            static_cast<void>(call(QString::fromLatin1(kClassObjectsPath), kClassObjectsInterface, kRelease,
                                   {QVariant::fromValue(QDBusObjectPath(path))}));
            tokens->insert(token->serialNumber(), token);
        }
        m_tokens = std::move(tokens);
    } catch (const TranslationLayerException&) {
        throw;
    } catch (...) {
        throw TranslationLayerException(0, QStringLiteral("Error getting token list"), QString());
    }
}

TransTokenPtr ComModelAccessor::readToken(const QString& path, const QString& serial) const {
    // The serial travels as 8-bit text, as the list gave it.
    const QDBusMessage bound = call(path, kTokenInterface, "Init", {QString::fromLatin1(serial.toLatin1())});
    if (isError(bound)) throwLoadFailure(bound);
    const auto read = [this, &path](const char* property) {
        const QDBusMessage reply = call(path, kTokenInterface, property);
        if (isError(reply) || reply.arguments().size() != 1) throwLoadFailure(reply);
        return reply.arguments().constFirst();
    };
    const QString serialNumber = QString::fromLatin1(read(kSerialNumber).toString().toLatin1());
    const QString extendedAttributes = read(kExtendedAttributes).toString();
    const QString label = read(kLabel).toString();
    const QString lastName = read(kUserLastName).toString();
    const QString firstName = read(kUserFirstName).toString();
    const QString userId = read(kUserId).toString();
    const QString url = read(kUrl).toString();
    const QByteArray iconData = read(kIconData).toByteArray();
    const bool prependPin = read(kShouldPrependPin).toBool();
    const bool pinRequired = read(kIsPinRequired).toBool();
    const std::int32_t digits = read(kDigits).toInt();
    const std::int32_t interval = read(kOtpInterval).toInt();
    const QDate deathDate = deathDateOf(read(kDeathDate).toLongLong());
    const std::int32_t iconType = read(kIconType).toInt();
    // The broker publishes no birth date, algorithm, event count or device binding.
    return std::make_shared<TranslationTokenInfo>(serialNumber, iconData, iconType, QDate(), deathDate, interval,
                                                  digits, pinRequired, url, userId, firstName, lastName, label, 0, 0,
                                                  prependPin ? 1 : 0, extendedAttributes, QString());
}

TransTokenMapPtr ComModelAccessor::getTokens() { return m_tokens; }

TransTokenPtr ComModelAccessor::getTokenInfo(const QString& serial) {
    if (!m_tokens) return nullptr;
    return m_tokens->value(serial);
}

TransPasscodePtr ComModelAccessor::computeCode(const char* codeMethod, const char* tokencodeMethod,
                                               const QString& serial, const QString& pin) const {
    if (!m_haveService) throw ComError(E_POINTER);
    const auto failure = [](const QDBusMessage& reply) {
        return ComError(brokerResultOf(reply).value_or(RPC_E_DISCONNECTED));
    };
    // The broker keeps one tokencode per client: another thread's code between this code and
    // its tokencode would hand this one the other's tokencode.
    const std::lock_guard<std::mutex> pair(m_codePair);
    if (m_cancelled.load(std::memory_order_acquire)) throw ComError(RPC_E_CALL_CANCELED);
    ZEL::Platform::SecretQString passcode;
    std::int32_t timeLeft = 0;
    {
        ZEL::Platform::SecretQString pinText(pin);
        QDBusMessage code = codeCall(codeMethod, {serial, pinText.text()});
        if (isError(code) || code.arguments().size() != 2) throw failure(code);
        passcode = code.arguments().at(0).toString();
        timeLeft = code.arguments().at(1).toInt();
        // The answer's own copy goes now, so the holder above is the last one and wipes it.
        code = QDBusMessage();
    }
    ZEL::Platform::SecretQString tokencode;
    {
        QDBusMessage reply = codeCall(tokencodeMethod);
        if (isError(reply) || reply.arguments().size() != 1) throw failure(reply);
        tokencode = reply.arguments().constFirst().toString();
        reply = QDBusMessage();
    }
    return std::make_shared<TranslationPasscodeInfo>(passcode.text(), tokencode.text(), timeLeft);
}

TransPasscodePtr ComModelAccessor::getCurrentCode(const QString& serial, const QString& pin) {
    return computeCode("getCurrentCode", "getCurrentTokencode", serial, pin);
}

TransPasscodePtr ComModelAccessor::getNextCode(const QString& serial, const QString& pin) {
    return computeCode("getNextCode", "getNextTokencode", serial, pin);
}

TransDllPtr ComModelAccessor::getDllInfo() { throwNotImplemented(); }
TransDeviceListPtr ComModelAccessor::getDevices() { throwNotImplemented(); }
TransDllListPtr ComModelAccessor::getPlugins() { throwNotImplemented(); }
TransTokenMapPtr ComModelAccessor::getDistributionTokens(const QString&, const QString&) { throwNotImplemented(); }
TransDevicePtr ComModelAccessor::getTokenDevice(const QString&) { throwNotImplemented(); }
void ComModelAccessor::selectToken(const QString&) { throwNotImplemented(); }

}  // namespace ZEL::Tavolix
