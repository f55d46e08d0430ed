#pragma once

// The device layer: loads the PKCS #11 module, initialises it, scans its slots for OTP keys,
// computes a key's current OTP value with the device's OTP mechanism and writes a key's label.
// Reports only true or false; the module's codes go no further. Every call but the
// destructor's runs under the plug-in lock of the calling export or provider operation.

#include "brandle/P11TokenData.h"
#include "brandle/SlotEventMonitor.h"
#include "platform/SharedLibrary.h"

#include "ZEL/SecretMemory.h"

#include <QString>

#include <chrono>
#include <cstddef>
#include <memory>
#include <vector>

namespace ZEL::Brandle {

// How long the destructor waits for the slot monitor to end after finalising the module.
inline constexpr std::chrono::milliseconds kMonitorJoinTime{2000};

// The most slots the engine scans: of a longer list the first ones are scanned and the rest
// logged. A module that claims more slots than kMaxSlotList is not listed at all (the list
// would have to be held whole).
inline constexpr CK_ULONG kMaxSlots = 1024;
inline constexpr CK_ULONG kMaxSlotList = 65536;

class P11ClientEngine {
public:
    explicit P11ClientEngine(ZEL::IZelCallback* callback);
    ~P11ClientEngine();
    P11ClientEngine(const P11ClientEngine&) = delete;
    P11ClientEngine& operator=(const P11ClientEngine&) = delete;

    // Loads the module at `path` (absolute; checked by the platform's loader as it opens it)
    // and initialises it for use from several threads; the slot monitor runs unless the module
    // cannot lock or has no slot-event wait. A module whose function list lacks a function
    // the engine needs is refused.
    [[nodiscard]] bool initialize(const QString& path);
    void refresh();
    std::vector<const P11TokenData*> tokens() const;
    // The token's current OTP value, never longer than its OTP length.
    [[nodiscard]] bool computeCode(const P11TokenData& token, ZEL::SecretString* out);
    [[nodiscard]] bool setLabel(const P11TokenData& token, const unsigned char* text, std::size_t length);

    bool monitorStarted() const { return m_monitor != nullptr; }

private:
    bool ready() const { return m_library != nullptr && m_initialised; }

    CK_FUNCTION_LIST* m_functions = nullptr;
    CK_C_GetFunctionList m_getFunctionList = nullptr;
    bool m_initialised = false;
    std::shared_ptr<ZEL::Platform::LoadedLibrary> m_library;
    std::vector<std::unique_ptr<P11TokenData>> m_tokens;
    std::unique_ptr<SlotEventMonitor> m_monitor;
    ZEL::IZelCallback* m_callback;
};

}  // namespace ZEL::Brandle
