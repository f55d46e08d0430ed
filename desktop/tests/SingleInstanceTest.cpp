// One desktop instance per user, between real processes: a file handed over by a second start
// (a relative one made absolute), "-s" that only lifts the window, an instance that never
// answers, a socket left behind, a peer of another user, and the named guards held by a child.

#include "ScriptedAccessor.h"

#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"
#include "instance/RuntimeFolder.h"
#include "instance/SingleInstance.h"
#include "instance/SystemEvent.h"

#include <QDir>
#include <QElapsedTimer>
#include <QLocalServer>
#include <QProcess>

#include <chrono>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using namespace ZEL::Tavolix;
using namespace zel::test;

const QString kId = QStringLiteral("{eef5490c-9dc7-4fdb-be0a-d9b80ce10335}");
// Milliseconds. The waits given this limit return as soon as their event comes, so the length
// costs time only when a test fails.
constexpr int kWait = 30'000;

// Gives each test a runtime folder of its own and one child process as the server. What that child
// prints is gathered in serverOutput, and the tests read from there what reached it.
class SingleInstanceProcesses : public testing::Test {
protected:
    void SetUp() override {
        runtime = QString::fromStdString((dir / "runtime").string());
        QDir().mkpath(runtime);
        ::chmod(QFile::encodeName(runtime).constData(), 0700);
        // Set before any child starts: senders inherit this process's environment and startServer
        // copies it, so both sides look in the same folder.
        env.set("XDG_RUNTIME_DIR", runtime.toStdString());
    }
    void TearDown() override {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(kWait);
        }
    }

    // Extra variables come as NAME=value and go to the server alone; send starts its child with
    // this process's own environment.
    void startServer(const QStringList& extraEnvironment = {}) {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Only the first '=' splits the pair, so "A=b=c" sets A to "b=c".
        for (const QString& pair : extraEnvironment) environment.insert(pair.section('=', 0, 0), pair.section('=', 1));
        server.setProcessEnvironment(environment);
        server.start(QStringLiteral(INSTANCE_PEER), {"serve"});
        ASSERT_TRUE(server.waitForStarted(kWait));
        ASSERT_TRUE(waitForLine("serving"));
    }
    // Finds the text anywhere in all output gathered so far, not only in new lines. An early line
    // is therefore not lost, but a test expecting the same text again must clear serverOutput
    // first.
    bool waitForLine(const QString& line) {
        QElapsedTimer clock;
        clock.start();
        while (!serverOutput.contains(line)) {
            if (clock.elapsed() > kWait) return false;
            // Short slices let the loop look at the clock again while the server is silent.
            server.waitForReadyRead(100);
            serverOutput += QString::fromLocal8Bit(server.readAllStandardOutput());
        }
        return true;
    }
    // Returns the sender's exit code, or -1 if it did not start, did not finish in time or
    // crashed.
    int send(const QStringList& arguments, const QString& workingDirectory = {}) {
        QProcess sender;
        if (!workingDirectory.isEmpty()) sender.setWorkingDirectory(workingDirectory);
        sender.start(QStringLiteral(INSTANCE_PEER), QStringList{"send"} + arguments);
        if (!sender.waitForFinished(kWait)) return -1;
        return sender.exitStatus() == QProcess::NormalExit ? sender.exitCode() : -1;
    }

    // Declared before the process, so destroyed after it: the folder outlives the server that uses
    // it.
    TempDir dir;
    EnvironmentGuard env;
    QString runtime;
    QProcess server;
    QString serverOutput;
};

TEST_F(SingleInstanceProcesses, APathArrivesAsAnImportAndTheSenderEnds) {
    startServer();
    // The file is never created, so only the path itself travels; the space checks that it arrives
    // in one piece.
    const QString path = runtime + "/token file.tvtid";
    EXPECT_EQ(send({path}), 0);
    EXPECT_TRUE(waitForLine("import " + path));
    EXPECT_TRUE(waitForLine("activated"));
}

TEST_F(SingleInstanceProcesses, ARelativePathIsSentMadeAbsolute) {
    startServer();
    const QString work = QString::fromStdString((dir / "work").string());
    // The folder must exist, or the sender could not be started in it. The server runs elsewhere,
    // so the expected path shows that the sender's folder decides.
    QDir().mkpath(work);
    EXPECT_EQ(send({"sub/a.tvtid"}, work), 0);
    EXPECT_TRUE(waitForLine("import " + work + "/sub/a.tvtid"));
}

TEST_F(SingleInstanceProcesses, SilentAndDesktopStartsOnlyActivate) {
    startServer();
    for (const QStringList& arguments : {QStringList{"-s"}, QStringList{"-d"}, QStringList{}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        // Without this, "activated" from the round before would satisfy the wait at once.
        serverOutput.clear();
        EXPECT_EQ(send(arguments), 0);
        EXPECT_TRUE(waitForLine("activated"));
        EXPECT_FALSE(serverOutput.contains("import")) << serverOutput.toStdString();
    }
    // Letter case and length count: these are paths.
    serverOutput.clear();
    const QString work = QString::fromStdString(dir.path().string());
    EXPECT_EQ(send({"-S"}, work), 0);
    EXPECT_TRUE(waitForLine("import " + work + "/-S"));
}

TEST_F(SingleInstanceProcesses, APeerOfAnotherUserIsRefused) {
    startServer({"ZEL_TEST_FOREIGN_PEER=1"});
    EXPECT_NE(send({runtime + "/x.tvtid"}), 0);
    // A missing line cannot be waited for, so late output gets up to 200 ms to show up before the
    // check.
    server.waitForReadyRead(200);
    serverOutput += QString::fromLocal8Bit(server.readAllStandardOutput());
    EXPECT_FALSE(serverOutput.contains("import")) << serverOutput.toStdString();
}

TEST_F(SingleInstanceProcesses, ANamedGuardHeldByAChildIsTakenOnceItIsKilled) {
    const QString name = QStringLiteral("Local\\{7F0CEED7-069C-4d54-A0E6-E9F5A5AE8E67}");
    QProcess holder;
    holder.start(QStringLiteral(INSTANCE_PEER), {"guard", name});
    ASSERT_TRUE(holder.waitForReadyRead(kWait));
    ASSERT_TRUE(holder.readAllStandardOutput().contains("holding"));
    try {
        SystemEvent guard(name);
        ADD_FAILURE() << "the name was claimed twice";
    } catch (const SysEvent::EventExeption& e) {
        EXPECT_EQ(e.name(), name);
        EXPECT_STREQ(e.what(), name.toLocal8Bit().constData());
    }
    // A killed process runs no destructors, so the name can come free only through the process
    // ending; hence the wait before claiming it.
    holder.kill();
    ASSERT_TRUE(holder.waitForFinished(kWait));
    SystemEvent guard(name);
    EXPECT_EQ(guard.name(), name);
    EXPECT_FALSE(guard.isRunning());
    // The claim also excludes a second one within the same process, as long as guard lives.
    EXPECT_THROW(SystemEvent again(name), SysEvent::EventExeption);
    // Another name is free all the same.
    SystemEvent own(QStringLiteral("Local\\{0867CAAE-920C-4c88-A1B8-80DE37AEABE7}"));
}

// A start during another instance's shutdown: that instance stops serving first, so the start
// runs itself; the guard it then claims is let go within its wait, and the start goes on.
TEST_F(SingleInstanceProcesses, AStartDuringAnotherInstancesShutdownStarts) {
    const QString name = QStringLiteral("Local\\{0867CAAE-920C-4c88-A1B8-80DE37AEABE7}");
    SingleInstance closing(kId);
    // False means that nobody took the message and the caller is to run itself; it is then
    // serving.
    ASSERT_FALSE(closing.sendMessageOrServe("", 5000));
    ASSERT_TRUE(closing.isServing());
    // On the heap, so that the thread below can release the name at a moment of its choosing.
    auto held = std::make_unique<SystemEvent>(name);
    closing.stopServing();
    SingleInstance starting(kId);
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(starting.sendMessageOrServe("-s", 5000)) << "nobody takes it: this start runs itself";
    EXPECT_LT(clock.elapsed(), 1000) << "no wait for an answer that never comes";
    EXPECT_TRUE(starting.isServing());
    EXPECT_THROW(SystemEvent early(name), SysEvent::EventExeption) << "without a wait the name is taken";
    // Lets go after 300 ms, well inside the 5000 ms the claim below may wait. The thread uses held
    // by reference and must be joined before the test returns.
    std::thread letGo([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.reset();
    });
    try {
        SystemEvent guard(name, nullptr, std::chrono::milliseconds(5000));
        EXPECT_EQ(guard.name(), name);
    } catch (const SysEvent::EventExeption&) {
        ADD_FAILURE() << "the guard of the closing instance was not handed over";
    }
    letGo.join();
}

// In this process: the instance that does not answer and the socket left behind. The
// desktop clock shortens the 5000 ms answer wait to 50 ms.
class SingleInstanceHere : public SingleInstanceProcesses {
protected:
    void SetUp() override {
        SingleInstanceProcesses::SetUp();
        setDesktopClock(std::make_shared<SteppedClock>());
    }
    void TearDown() override {
        // The clock is set for the whole process, so it is cleared here and not left to later
        // tests.
        setDesktopClock(nullptr);
        SingleInstanceProcesses::TearDown();
    }
};

TEST_F(SingleInstanceHere, ASilentInstanceIsPassedAfterTheAnswerWait) {
    // Serves only to tell the socket path; it never listens there itself.
    SingleInstance probe(kId);
    QLocalServer silent;  // listens, never accepts, never answers
    ASSERT_TRUE(silent.listen(probe.socketPath()));
    QElapsedTimer clock;
    clock.start();
    SingleInstance second(kId);
    EXPECT_FALSE(second.sendMessageOrServe("x", 5000));
    EXPECT_LT(clock.elapsed(), 4000) << "the wait went through the clock";
    // The shortened wait is 50 ms: at least 40 shows that an answer was waited for, and under 4000
    // that the full 5000 was not.
    EXPECT_GE(clock.elapsed(), 40);
    EXPECT_TRUE(second.isServing());
}

TEST_F(SingleInstanceHere, AStaleSocketIsRemoved) {
    SingleInstance first(kId);
    const QByteArray path = QFile::encodeName(first.socketPath());
    // A plain socket, because QLocalServer would remove its file on closing.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address starts zeroed and its last byte is never written, so the path stays terminated.
    std::memcpy(address.sun_path, path.constData(), std::min<size_t>(path.size(), sizeof address.sun_path - 1));
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ::close(fd);  // the file stays, nobody listens
    ASSERT_TRUE(QFileInfo::exists(first.socketPath()));
    EXPECT_FALSE(first.sendMessageOrServe("x", 5000));
    EXPECT_TRUE(first.isServing());
}

TEST_F(SingleInstanceHere, TheRuntimeFolderIsPrivate) {
    EXPECT_EQ(desktopRuntimeFolder(), runtime);
    // Not ours, or open to others: our own folder under the temporary folder instead.
    const QString temp = QString::fromStdString((dir / "tmp").string());
    QDir().mkpath(temp);
    // Keeps the fallback folder inside this test's own directory.
    env.set("TMPDIR", temp.toStdString());
    ::chmod(QFile::encodeName(runtime).constData(), 0755);
    const QString own = desktopRuntimeFolder();
    EXPECT_EQ(own, temp + QStringLiteral("/zel-desktop-%1").arg(::getuid()));
    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(own).constData(), &info), 0);
    // The mask drops the file type bits that st_mode also carries.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    // That folder made by another user beforehand is refused.
    if (::chown(QFile::encodeName(own).constData(), ::getuid() + 1, ::getgid()) == 0) {
        // Reached only where the process may give files away, as root can; otherwise the chown
        // fails and this part is skipped. An empty path stands for the refusal, and a guard then
        // cannot be made.
        EXPECT_TRUE(desktopRuntimeFolder().isEmpty());
        EXPECT_THROW(SystemEvent guard("any"), SysEvent::EventExeption);
    }
    // Backslash, braces, slash and space each become one underscore, so "\{" and "}/" give two;
    // letters, digits and the hyphen stay.
    EXPECT_EQ(rendezvousFileName("Local\\{0867CAAE-920C}/x y"), "Local__0867CAAE-920C__x_y");
}

}  // namespace
