#pragma once

// The fixture of the API tests over the real store plug-in whose sessions read the time from
// the tests' settable time provider: the provider registered and set to kSettableStartTime, the
// store enabled, and the session `handle` closed after each test. The test program names the
// plug-ins with ROAD_STORE_PLUGIN, SETTABLE_TIME_PROVIDER and SETTABLE_TIME_GUID.

#include "DemoStore.h"
#include "EngineTestSupport.h"

#include "kelbin32/Kelbin32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zel::test {

inline constexpr std::uint64_t kSettableStartTime = 1765432109;

class SettableTimeStoreTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        setTime(kSettableStartTime);
        auto machine = libraryMachine();
        machine.setValue(QStringLiteral("TimeProviders/") + SETTABLE_TIME_GUID + QStringLiteral("/path"),
                         QStringLiteral(SETTABLE_TIME_PROVIDER));
        machine.sync();
        ZEL::Tavolix::Demo::enableStorePlugin(QStringLiteral(ROAD_STORE_PLUGIN));
    }
    void TearDown() override {
        if (handle != 0) {
            EXPECT_TRUE(CloseTokenService(handle));
        }
        handle = 0;
        EngineTest::TearDown();
    }

    // The time the provider gives sessions from now on.
    void setTime(std::uint64_t seconds) { env.set("SETTABLE_TIME_SECONDS", std::to_string(seconds)); }

    INT handle = 0;
};

}  // namespace zel::test
