#pragma once

// The passcode window's frame under the offscreen platform: each test has its own settings
// folder and the desktop clock of the tests, and reaches the window's state through a probe.

#include "ScriptedAccessor.h"

#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"
#include "platform/SettingsLocator.h"
#include "translation/TranslationTokenInfo.h"
#include "window/PasscodeMode.h"

#include <QDateTime>
#include <QSettings>
#include <QTimeZone>

#include <gtest/gtest.h>

// Test failures print texts as text.
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace zel::test {

inline ZEL::Tavolix::TransTokenPtr frameToken(const QString& serial, const QString& label, const QDate& death,
                                              bool pinRequired = false, int fobStyle = 0, int digits = 8) {
    return std::make_shared<ZEL::Tavolix::TranslationTokenInfo>(serial, QByteArray(), 0, QDate(2020, 1, 1), death,
                                                                60, digits, pinRequired, QString(), QString(),
                                                                QString(), QString(), label, 1, 0, fobStyle,
                                                                QString(), QString());
}

// The window with its protected state at hand.
class PasscodeProbe : public ZEL::Tavolix::PasscodeMode {
public:
    using PasscodeMode::codeTimer;
    using PasscodeMode::currentDevice;
    using PasscodeMode::currentToken;
    using PasscodeMode::deletingToken;
    using PasscodeMode::devices;
    using PasscodeMode::dragging;
    using PasscodeMode::expiryCheckPending;
    using PasscodeMode::forceRedisplay;
    using PasscodeMode::hideFlag;
    using PasscodeMode::hideTimer;
    using PasscodeMode::importer;
    using PasscodeMode::lastPasscode;
    using PasscodeMode::nextCodeMode;
    using PasscodeMode::optionMenu;
    using PasscodeMode::PasscodeMode;
    using PasscodeMode::passcodeModeActive;
    using PasscodeMode::position;
    using PasscodeMode::tokens;
    using PasscodeMode::worker;
};

// A widget of a form by its object name; the test fails without it.
template <typename T>
T* child(const QWidget& parent, const char* name) {
    T* found = parent.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

class FrameTest : public testing::Test {
protected:
    void SetUp() override {
        env.set(ZEL::Platform::kSettingsRootVariable, dir.path().string());
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        clock = std::make_shared<SteppedClock>();
        setNow(QDateTime(QDate(2026, 3, 10), QTime(12, 0), QTimeZone::utc()));
        ZEL::Tavolix::setDesktopClock(clock);
    }
    void TearDown() override { ZEL::Tavolix::setDesktopClock(nullptr); }

    void setNow(const QDateTime& when) { clock->seconds = when.toSecsSinceEpoch(); }

    TempDir dir;
    EnvironmentGuard env;
    std::shared_ptr<SteppedClock> clock;
};

}  // namespace zel::test
