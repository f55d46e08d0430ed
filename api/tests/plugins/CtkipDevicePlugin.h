#pragma once

// The script of the tests' CT-KIP device plug-in: one device that keeps its tokens' keys to
// itself, whose provider context is a CT-KIP key provider of the plug-in's own. The provider
// records each call, answers as the script says and, when told to work, enciphers the client
// nonce and derives and checks the token key with the library's own arithmetic, keeping the
// new token (key included) on the device. The plug-in and the tests share one State through
// the export CtkipDevicePlugin_State; the tests change it only while no engine call runs.

#include <string>
#include <vector>

namespace ctkipdevice {

inline constexpr const char* kPluginGuid = "{c7c1d000-0000-4000-8000-000000000001}";
inline constexpr const char* kDeviceId = "{c7c1d000-0000-4000-8000-0000000000d1}";
inline constexpr const char* kDeviceSerial = "CTKIP-DEVICE-1";

struct Token {
    std::string serial;
    std::string label;
    std::string tokenKeyHex;  // the key the device holds
    std::string extendedAttributes;
    std::string deathDate;  // YYYYMMDD
    int interval = 60;
    int digits = 6;
    bool eventBased = false;  // the algorithm's third flag, else its first
};

struct State {
    // Whether the provider context is the CT-KIP key provider (else null: the software road).
    bool offersKeyProvider = true;
    // A non-zero answer is given instead of doing the work.
    int encryptNonceAnswer = 0;
    int deriveAnswer = 0;
    // Whether a token derived inside the device is kept (false: the provider reports success
    // and the device holds nothing new).
    bool keepsDerivedToken = true;
    std::vector<Token> tokens;
    std::string currentCode = "135790";
    std::string nextCode = "246802";
    int seconds = 23;

    // What the library asked, in order: "context", "encryptNonce", "deriveKeyAndVerify <flag>",
    // "add <serial>" and "code <serial>".
    std::vector<std::string> calls;
    int keyProvidersMade = 0;
    int keyProvidersLive = 0;
};

using StateFn = State* (*)();
inline constexpr const char* kStateExport = "CtkipDevicePlugin_State";

}  // namespace ctkipdevice
