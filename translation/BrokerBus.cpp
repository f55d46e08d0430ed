/*
 * Gives HRESULTs a text form for D-Bus errors, reads that form back, and locates the session bus.
 * On the way back the name only has to carry the prefix and the number comes from the message, so
 * a result absent from the name table still survives the trip.
 */
#include "BrokerBus.h"

#include <QFileInfo>

#include <cstdlib>

namespace ZEL::Tavolix::Broker {
namespace {

struct NamedResult {
    HRESULT result;
    const char* name;
};

constexpr NamedResult kNamedResults[] = {
    {E_FAIL, "E_FAIL"},
    {E_UNEXPECTED, "E_UNEXPECTED"},
    {E_POINTER, "E_POINTER"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY"},
    {E_ACCESSDENIED, "E_ACCESSDENIED"},
    {RPC_E_DISCONNECTED, "RPC_E_DISCONNECTED"},
    {CO_E_SERVER_STOPPING, "CO_E_SERVER_STOPPING"},
    {RPC_E_CALL_CANCELED, "RPC_E_CALL_CANCELED"},
};

constexpr int kHexDigits = 8;
constexpr int kHexBase = 16;

}  // namespace

QString hresultErrorName(HRESULT result) {
    for (const NamedResult& named : kNamedResults) {
        if (named.result == result) return QLatin1String(kErrorPrefix) + QLatin1String(named.name);
    }
    return QLatin1String(kErrorPrefix) + QStringLiteral("HRESULT");
}

QString hresultErrorMessage(HRESULT result) {
    // E_FAIL gives "0x80004005". The "0x" stays outside toUpper, because hresultOfError compares
    // it case-sensitively.
    return QStringLiteral("0x") +
           QStringLiteral("%1").arg(static_cast<std::uint32_t>(result), kHexDigits, kHexBase, QLatin1Char('0')).toUpper();
}

std::optional<HRESULT> hresultOfError(const QString& name, const QString& message) {
    if (!name.startsWith(QLatin1String(kErrorPrefix))) return std::nullopt;
    if (!message.startsWith(QStringLiteral("0x")) || message.size() != 2 + kHexDigits) return std::nullopt;
    bool ok = false;
    const std::uint32_t number = message.mid(2).toUInt(&ok, kHexBase);
    if (!ok) return std::nullopt;
    // Parsed as unsigned because failures have the top bit set and exceed the int32 range; the
    // cast makes them negative, which is what failed() tests.
    const auto result = static_cast<HRESULT>(number);
    // A success is never sent as an error.
    if (!failed(result)) return std::nullopt;
    return result;
}

QString sessionBusAddress() {
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    if (!address.isEmpty()) return address;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) return {};
    const QString socket = runtime + QStringLiteral("/bus");
    // Without this check a missing socket would yield an address that cannot be connected to,
    // instead of the empty "no bus" answer.
    if (!QFileInfo(socket).exists()) return {};
    return QStringLiteral("unix:path=") + socket;
}

}  // namespace ZEL::Tavolix::Broker
