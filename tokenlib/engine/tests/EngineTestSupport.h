#pragma once

// A fixture that gives each engine test its own settings roots, data folders, working
// directory and install folders, native settings format, an empty logger repository, and a
// capture of what is logged; one whose engine clock is the test's own; and an engine for the
// code calculators, whose codes are the test's own.

#include "engine/plugins/ClientEngine.h"
#include "engine/runtime/EngineClock.h"
#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"

#include <QSettings>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace zel::test {

class EngineTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static QString q(const std::filesystem::path& p) { return QString::fromStdString(p.string()); }

    // The stores as files, through the process-wide locator.
    QSettings libraryMachine() const;
    QSettings libraryUser() const;
    QSettings desktopMachine() const;
    QSettings policies() const;

    // Switches the process to ini mode and writes "Tavolix.ini" (mode 0644) into the working
    // directory.
    void useIniMode(const std::string& tavolixIni);
    void writeWorkFile(const std::string& name, const std::string& content, unsigned mode = 0644);
    // Writes a file behind QSettings' back. Each write gets a modification time of its own:
    // QSettings re-reads a file only when its time or size changed, and quick rewrites of the
    // same size can share a time.
    void writeBehindQSettings(const std::filesystem::path& path, const std::string& content);

    // Everything logged at ERROR or DEBUG since the capture started, "LEVEL category - message".
    void startLogCapture();
    std::string capturedLog() const;

    TempDir dir;
    EnvironmentGuard env;
    std::filesystem::path work;         // the working directory
    std::filesystem::path libraryDir;   // the running library's folder, as the fake reports it
    std::filesystem::path executableDir;
    std::filesystem::path commonData;
    std::filesystem::path userData;

private:
    std::filesystem::path m_oldWorkingDirectory;
    std::filesystem::path m_capture;
    int m_writes = 0;
};

// An engine test whose engine reads the test's own clock (engineClock) from SetUp to TearDown;
// the system clock is back after it.
class EngineClockTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        ZEL::Tavolix::setEngineClock(engineClock());
    }
    void TearDown() override {
        ZEL::Tavolix::setEngineClock(nullptr);
        EngineTest::TearDown();
    }
    virtual std::shared_ptr<const ZEL::Tavolix::EngineClock> engineClock() const = 0;
};

// An engine whose codes and seconds are the test's own (tokenCode, secondsRemaining); the
// rest answers empty, as a device without tokens would.
class CodeOnlyEngine : public ZEL::Tavolix::IClientEngine {
public:
    std::shared_ptr<QStringList> tokenSerials() override { return std::make_shared<QStringList>(); }
    void selectToken(const QString&) override {}
    void changeDeviceProtection() override {}
    void refreshTokens() override {}
    bool activate() override { return true; }
    bool login() override { return true; }
    std::shared_ptr<ZEL::Tavolix::TokenAttributes> tokenAttributes(const QString&) override { return nullptr; }
    void addToken(ZEL::Tavolix::Token&) override {}
    void deleteToken(const QString&) override {}
    void setTokenLabel(const QString&) override {}
    std::shared_ptr<ZEL::Tavolix::DeviceInfo> deviceInfo() override { return nullptr; }
    QUuid pluginId() override { return {}; }
    void* providerContext() override { return nullptr; }
};

}  // namespace zel::test
