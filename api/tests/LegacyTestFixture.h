#pragma once

// The public API fixture for the legacy exports: the engine's clock fixed at a chosen
// instant, the time zone of the process set for a test, and the implicit session closed at
// the end of every test (it is process-wide).

#include "ApiTestFixture.h"

#include "engine/runtime/EngineClock.h"
#include "harness/EnvironmentGuard.h"

#include <QDateTime>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

namespace zel::test {

class FixedClock : public ZEL::Tavolix::EngineClock {
public:
    QDateTime now() const override { return instant; }
    void sleep(std::chrono::milliseconds) const override {}
    QDateTime instant = QDateTime(QDate(2026, 3, 10), QTime(11, 0, 0), Qt::UTC);
};

// Sets TZ and makes the C library read it again; both are put back at the end.
class TimeZoneScope {
public:
    explicit TimeZoneScope(const std::string& zone) : m_env(std::make_unique<EnvironmentGuard>()) {
        m_env->set("TZ", zone);
        ::tzset();
    }
    ~TimeZoneScope() {
        m_env.reset();
        ::tzset();
    }
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    std::unique_ptr<EnvironmentGuard> m_env;
};

class LegacyTest : public ApiTest {
protected:
    void SetUp() override {
        ApiTest::SetUp();
        ZEL::Tavolix::setEngineClock(clock);
    }
    void TearDown() override {
        static_cast<void>(StopPelora());  // a test may have stopped it already
        ZEL::Tavolix::setEngineClock(nullptr);
        ApiTest::TearDown();
    }

    // A record of 188 bytes filled with a marker, so that what a call leaves alone shows.
    struct RawRecord {
        alignas(tagLEGACYDEVICEINFO) unsigned char bytes[sizeof(tagLEGACYDEVICEINFO)];
        RawRecord() { std::memset(bytes, kUntouched, sizeof bytes); }
        tagLEGACYDEVICEINFO* record() { return reinterpret_cast<tagLEGACYDEVICEINFO*>(bytes); }
        std::int32_t int32At(std::size_t offset) const {
            std::int32_t value;
            std::memcpy(&value, bytes + offset, sizeof value);
            return value;
        }
        std::string textAt(std::size_t offset, std::size_t size) const {
            return std::string(reinterpret_cast<const char*>(bytes + offset), size);
        }
        static constexpr unsigned char kUntouched = 0xcc;
    };

    std::shared_ptr<FixedClock> clock = std::make_shared<FixedClock>();
};

}  // namespace zel::test
