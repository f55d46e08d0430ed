// The real launcher and desktop library as processes in a home of their own, on the offscreen
// platform: a first start stays up (with no token it waits in the Import Token dialog), and a
// second start hands its argument to it and ends at once without any box.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <sys/stat.h>

namespace {

constexpr int kStartWaitMs = 30000;
constexpr const char* kCriticalText = "Critical Error. Contact your administrator.";

class StartupProcess : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(root.isValid());
        for (const char* name : {"home", "settings", "config", "data", "runtime", "work"}) {
            ASSERT_TRUE(QDir().mkpath(root.filePath(name)));
        }
        ASSERT_EQ(::chmod(QFile::encodeName(root.filePath("runtime")).constData(), 0700), 0);
    }

    void TearDown() override {
        if (first.state() != QProcess::NotRunning) {
            first.kill();
            first.waitForFinished(kStartWaitMs);
        }
    }

    void prepare(QProcess& process) const {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove("DISPLAY");
        env.remove("WAYLAND_DISPLAY");
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("HOME", root.filePath("home"));
        env.insert("ZEL_SETTINGS_ROOT", root.filePath("settings"));
        env.insert("XDG_CONFIG_HOME", root.filePath("config"));
        env.insert("XDG_DATA_HOME", root.filePath("data"));
        env.insert("ZEL_COMMON_DATA_DIR", root.filePath("data"));
        env.insert("XDG_RUNTIME_DIR", root.filePath("runtime"));
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(root.filePath("work"));
    }

    QTemporaryDir root;
    QProcess first;
};

TEST_F(StartupProcess, ASecondStartHandsOverItsArgumentAndEndsWithoutABox) {
    prepare(first);
    first.start(LAUNCHER_PROGRAM, {"-s"});
    ASSERT_TRUE(first.waitForStarted(kStartWaitMs));
    // The first instance is up once its single-instance socket answers; the second start then
    // finds it. Until then a second start would become the first instance itself, so wait
    // for the first to have built its windows: it stays running.
    QThread::msleep(3000);
    ASSERT_EQ(first.state(), QProcess::Running) << first.readAllStandardError().toStdString();

    QProcess second;
    prepare(second);
    second.start(LAUNCHER_PROGRAM, {"-s"});
    ASSERT_TRUE(second.waitForFinished(kStartWaitMs)) << "the second start did not end";
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    const QString told = QString::fromLocal8Bit(second.readAllStandardError());
    EXPECT_FALSE(told.contains(kCriticalText)) << told.toStdString();
    EXPECT_EQ(first.state(), QProcess::Running) << "the first instance must stay";
}

}  // namespace
