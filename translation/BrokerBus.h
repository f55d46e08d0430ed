#pragma once

// Where the web token broker lives on the session bus, and how its results travel. The broker
// (venbrook) serves its objects under one well-known name; the broker model of the web
// dialogs calls them. A failing result is a D-Bus error named for its HRESULT, whose message
// carries the HRESULT's number, so both ends agree on it without sharing a table.

#include <QString>

#include <cstdint>
#include <optional>

namespace ZEL::Tavolix::Broker {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_ACCESSDENIED = static_cast<HRESULT>(0x80070005u);
// The broker went away or never answered: what a client sees when its server is gone.
inline constexpr HRESULT RPC_E_DISCONNECTED = static_cast<HRESULT>(0x80010108u);
// The caller gave up a call in flight: its answer, should it come, is dropped.
inline constexpr HRESULT RPC_E_CALL_CANCELED = static_cast<HRESULT>(0x80010002u);
// The broker is ending: it has given up its name and makes no more objects, so the same
// activation tried again starts a fresh broker.
inline constexpr HRESULT CO_E_SERVER_STOPPING = static_cast<HRESULT>(0x80004008u);

[[nodiscard]] constexpr bool failed(HRESULT result) { return result < 0; }

// The broker's well-known name: D-Bus activation starts venbrook on the first call to it.
inline constexpr const char* kServiceName = "Zel.Venbrook";
// The service file the registration switches write and remove.
inline constexpr const char* kServiceFileName = "Zel.Venbrook.service";

// The class objects: each Create... makes (or, for the token service, hands out) an object and
// holds one server reference for the caller until Release of that path or until the caller
// leaves the bus.
inline constexpr const char* kClassObjectsPath = "/ClassObjects";
inline constexpr const char* kClassObjectsInterface = "Zel.Venbrook.ClassObjects";
inline constexpr const char* kCreateZelTokenService = "CreateZelTokenService";
inline constexpr const char* kCreateToken = "CreateToken";
inline constexpr const char* kRelease = "Release";

// The one token service object, its interface and its event interface.
inline constexpr const char* kTokenServicePath = "/ZelTokenService";
inline constexpr const char* kTokenServiceInterface = "Zel.Venbrook.IZelTokenService";
inline constexpr const char* kTokenServiceEventsInterface = "Zel.Venbrook.IZelTokenServiceEvents";

// Token objects live under this path, one child per object.
inline constexpr const char* kTokenPathPrefix = "/Token/";
inline constexpr const char* kTokenInterface = "Zel.Venbrook.IToken";

// Errors: this prefix and the HRESULT's name ("Zel.Venbrook.Error.E_FAIL"); the message is
// the HRESULT as eight hexadecimal digits after "0x".
inline constexpr const char* kErrorPrefix = "Zel.Venbrook.Error.";

[[nodiscard]] QString hresultErrorName(HRESULT result);
[[nodiscard]] QString hresultErrorMessage(HRESULT result);
// The HRESULT of a broker error, or none when the error is not one of the broker's (no bus,
// no reply, a message the broker did not write).
[[nodiscard]] std::optional<HRESULT> hresultOfError(const QString& name, const QString& message);

// The session bus's address: DBUS_SESSION_BUS_ADDRESS, else the user's bus socket in
// $XDG_RUNTIME_DIR; empty when there is none.
[[nodiscard]] QString sessionBusAddress();

}  // namespace ZEL::Tavolix::Broker
