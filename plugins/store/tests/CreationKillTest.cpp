// A process killed while it makes the store, at every step of its making: on a machine with no
// store yet, a child imports one token through the real plug-in (which makes the store first)
// and is killed just before its n-th call that changes the store's folder, for every n the
// whole import takes. After each kill the next start opens the store through the plug-in without an error
// and sets nothing aside, and a token the child reported committed is there.

#include "PluginTestSupport.h"
#include "TracedChild.h"

#include "plugin/PluginExports.h"
#include "plugin/ZtpAllocator.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/limits.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
using namespace ZEL::Tavolix;
namespace fs = std::filesystem;

constexpr const char* kDevice = "{5de1824c-d63e-4d00-98d6-63bd82781cc9}";
constexpr const char* kSerial = "K1";

// The text at an address of the traced process, up to its zero byte (at most a path's length).
std::string textOf(pid_t pid, std::uint64_t address) {
    std::string text;
    char chunk[64];
    while (text.size() < PATH_MAX) {
        iovec local{chunk, sizeof chunk};
        iovec remote{reinterpret_cast<void*>(address + text.size()), sizeof chunk};
        const ssize_t got = ::process_vm_readv(pid, &local, 1, &remote, 1, 0);
        if (got <= 0) break;
        const char* end = static_cast<const char*>(std::memchr(chunk, 0, static_cast<std::size_t>(got)));
        text.append(chunk, end ? static_cast<std::size_t>(end - chunk) : static_cast<std::size_t>(got));
        if (end) break;
    }
    return text;
}

// Whether a system call, as it is entered, may change what is in the store's folder: every
// moment between two such calls is a different state a kill can leave there.
bool changesFolder(pid_t pid, const __ptrace_syscall_info& call, const std::string& folder) {
    const auto inFolder = [&](std::size_t argument) {
        return textOf(pid, call.entry.args[argument]).rfind(folder, 0) == 0;
    };
    const auto fileInFolder = [&](std::size_t argument) {
        return fileOfDescriptor(pid, call.entry.args[argument]).rfind(folder, 0) == 0;
    };
    switch (static_cast<long>(call.entry.nr)) {
#ifdef SYS_open
    case SYS_open: return (call.entry.args[1] & O_CREAT) != 0 && inFolder(0);
#endif
#ifdef SYS_creat
    case SYS_creat:
#endif
#ifdef SYS_unlink
    case SYS_unlink:
#endif
#ifdef SYS_mkdir
    case SYS_mkdir:
#endif
#ifdef SYS_chmod
    case SYS_chmod:
#endif
    case SYS_truncate: return inFolder(0);
#ifdef SYS_link
    case SYS_link:
#endif
#ifdef SYS_rename
    case SYS_rename: return inFolder(0) || inFolder(1);
#endif
    case SYS_openat: return (call.entry.args[2] & O_CREAT) != 0 && inFolder(1);
    case SYS_unlinkat:
    case SYS_mkdirat:
    case SYS_fchmodat: return inFolder(1);
    case SYS_linkat:
    case SYS_renameat:
    case SYS_renameat2: return inFolder(1) || inFolder(3);
    case SYS_write:
    case SYS_pwrite64:
    case SYS_writev:
    case SYS_pwritev:
    case SYS_ftruncate:
    case SYS_fsync:
    case SYS_fdatasync:
    case SYS_fallocate:
    case SYS_fchmod: return fileInFolder(0);
    default: return false;
    }
}

struct ChildRun {
    int changes = 0;  // calls changing the folder entered after the child stopped itself
    bool killed = false;
    bool committed = false;
    int exitCode = -1;
};

// Runs the child under trace from where it stops itself; kills it as it enters its killAt-th
// call that changes the folder, before the call runs (never when killAt is 0).
ChildRun runKilledAt(const std::vector<std::string>& args, const std::string& folder, int killAt) {
    ChildRun run;
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) return run;  // closed in the child at its exec but for its stdout
    const pid_t pid = startTracedChild(args, out[1]);
    ::close(out[1]);
    if (pid < 0) {
        ::close(out[0]);
        return run;
    }
    const TraceEnd end = followSystemCalls(pid, [&](const __ptrace_syscall_info& call) {
        if (changesFolder(pid, call, folder) && ++run.changes == killAt) {
            ::kill(pid, SIGKILL);
            run.killed = true;
        }
        return false;
    });
    const int status = end.status;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    std::string reported;
    char buffer[256];
    for (ssize_t got; (got = ::read(out[0], buffer, sizeof buffer)) > 0;) reported.append(buffer, got);
    ::close(out[0]);
    run.committed = reported.find("committed") != std::string::npos;
    return run;
}

class CreationKill : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        setAutomation(false);
        plugin = ::dlopen(MARLSTONE_PLUGIN, RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(plugin, nullptr) << ::dlerror();
        reinterpret_cast<ZtpSetAllocatorFn>(::dlsym(plugin, kZtpSetAllocatorExport))(ztpAllocate, ztpRelease);
        create = reinterpret_cast<ZtpCreateProviderFn>(::dlsym(plugin, kZtpCreateProviderExport));
        release = reinterpret_cast<ZtpReleaseProviderFn>(::dlsym(plugin, kZtpReleaseProviderExport));
        ASSERT_NE(create, nullptr);
        ASSERT_NE(release, nullptr);
    }

    // The next start, through the plug-in: what went wrong, or nothing.
    std::string nextStart(bool committed) {
        IZelTokenProvider* provider = create(kDevice, &callback, &clock);
        if (provider == nullptr) return "no provider";
        const int opened = provider->open(kZtpOpenReadWrite);
        std::set<std::string> serials;
        for (auto* t = provider->first(); t != nullptr; t = provider->next())
            serials.insert(store_test::text(t->serialNumber()));
        release(provider);
        if (opened != kZtpSuccess) return "the store did not open: " + std::to_string(opened);
        for (const auto& entry : fs::directory_iterator(dir / "store")) {
            if (entry.path().filename().string().find(".corrupt") != std::string::npos) {
                return "set aside as " + entry.path().filename().string();
            }
        }
        if (committed && serials != std::set<std::string>{kSerial}) return "the committed token is missing";
        if (serials.size() > 1 || (serials.size() == 1 && *serials.begin() != kSerial)) return "tokens nobody added";
        return {};
    }

    void* plugin = nullptr;
    ZtpCreateProviderFn create = nullptr;
    ZtpReleaseProviderFn release = nullptr;
};

TEST_F(CreationKill, AProcessKilledWhileItMakesTheStoreLeavesAStoreTheNextStartOpens) {
    const std::vector<std::string> args{STORE_CHILD, "import", MARLSTONE_PLUGIN, kSerial, "stopped"};
    const std::string folder = (dir / "store").string();
    // The whole import, untouched, counts the steps.
    fs::remove_all(dir / "store");
    const ChildRun whole = runKilledAt(args, folder, 0);
    ASSERT_EQ(whole.exitCode, 0);
    ASSERT_TRUE(whole.committed);
    ASSERT_GT(whole.changes, 0);
    EXPECT_EQ(nextStart(true), "");
    for (int step = 1; step <= whole.changes; ++step) {
        SCOPED_TRACE("killed before call " + std::to_string(step) + " of " + std::to_string(whole.changes));
        fs::remove_all(dir / "store");  // a machine with no store yet
        const ChildRun run = runKilledAt(args, folder, step);
        EXPECT_TRUE(run.killed || run.exitCode == 0) << "exit " << run.exitCode;
        EXPECT_EQ(nextStart(run.committed), "");
    }
}

}  // namespace
