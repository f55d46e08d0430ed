#pragma once

// The road from nothing to a stored token: switches the software-token store plug-in on for
// this machine's settings, lists it in the engine's plug-in registry under its own GUID, and
// puts tokens into it through a token manager's import, as the desktop application would.
// The demonstration program, the end-to-end test and the latency benchmark share it.

#include "engine/tokens/Token.h"

#include <QMap>
#include <QString>
#include <QUuid>

#include <cstdint>
#include <memory>

namespace ZEL::Tavolix::Demo {

// The store plug-in's GUID: the engine ignores the device notices of a plug-in listed under
// any other name. The device is the one store the plug-in describes.
inline constexpr const char* kStorePluginGuid = "{CFC64141-78DF-40e3-8BBF-560E0F53799E}";
inline constexpr const char* kStoreDeviceId = "{5de1824c-d63e-4d00-98d6-63bd82781cc9}";

// The demonstration token. Its seed is the AES-128 key of FIPS-197 Appendix C.1
// (000102030405060708090a0b0c0d0e0f): a published test key, never a real token's.
inline constexpr const char* kDemoSerial = "000123456789";
inline constexpr const char* kDemoLabel = "Demonstration token";
inline constexpr int kDemoInterval = 60;
inline constexpr int kDemoDigits = 8;
// The password the demonstration token file's seed is protected with (not a secret: the
// demonstration shows the import road, its seed is a published key).
inline constexpr const char* kDemoPassword = "tavolix-demo";
inline constexpr int kSeedBytes = 16;  // the store accepts 16-byte seeds only
inline constexpr std::uint8_t kDemoSeed[kSeedBytes] = {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07,
                                                       0x08, 0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x0e, 0x0f};

struct TokenToStore {
    QString serial;
    QString label;
    int interval = kDemoInterval;
    int digits = kDemoDigits;
    const std::uint8_t* seed = kDemoSeed;  // kSeedBytes bytes
    QString extendedAttributes;
};

// Sets the machine-wide `Automation` to false (the plug-in creates no provider otherwise) and
// lists the plug-in at `pluginPath` (absolute) under its GUID.
void enableStorePlugin(const QString& pluginPath);

// An AES time-based token as a token file would deliver it.
std::shared_ptr<Token> makeToken(const TokenToStore& wanted);

// The demonstration token alone, keyed by its serial as importIntoStore takes it.
QMap<QString, std::shared_ptr<Token>> demoTokens();

// Loads the registered plug-ins into a token manager of its own and imports the tokens into
// the store's device. The token manager's result: 0 on success, 1 when the store's device is
// not there (plug-in not loaded, `Automation` not false, store not opened).
int importIntoStore(const QMap<QString, std::shared_ptr<Token>>& tokens);

}  // namespace ZEL::Tavolix::Demo
