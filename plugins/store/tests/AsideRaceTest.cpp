// Two processes start on one damaged store. The second judges the store damaged and is held
// right after it read the store's header, as a debugger would hold it; meanwhile the first
// starts twice: it keeps the damage aside and makes a new store, then imports a token into
// that store. Let go, the second finds a store another process made in place of the one it
// judged: it opens that store and imports its own token, and sets nothing aside.

#include "PluginTestSupport.h"
#include "TracedChild.h"

#include "harness/Process.h"

#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace plugin_test;
namespace fs = std::filesystem;

// A child run under trace from where it stops itself, held at the entry of its first system
// call after it read the first bytes of `file`, until release() lets it go on untraced.
class HeldChild {
public:
    HeldChild(const std::vector<std::string>& args, const std::string& file) {
        m_pid = startTracedChild(args);
        if (m_pid < 0) return;
        bool read = false;
        const TraceEnd end = followSystemCalls(m_pid, [&](const __ptrace_syscall_info& call) {
            if (read) return true;
            const auto nr = static_cast<long>(call.entry.nr);
            read = (nr == SYS_pread64 || nr == SYS_read) && fileOfDescriptor(m_pid, call.entry.args[0]) == file;
            return false;
        });
        if (end.held) {
            m_held = true;
            return;
        }
        const int status = end.status;
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        m_pid = -1;
    }
    ~HeldChild() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    HeldChild(const HeldChild&) = delete;
    HeldChild& operator=(const HeldChild&) = delete;

    bool held() const { return m_held; }
    // Lets the child go on untraced and waits for its end: its exit code.
    int release() {
        if (m_pid <= 0) return m_exitCode;
        ::ptrace(PTRACE_DETACH, m_pid, nullptr, nullptr);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        m_exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return m_exitCode;
    }

private:
    pid_t m_pid = -1;
    bool m_held = false;
    int m_exitCode = -1;
};

class AsideRace : public PluginTest {
protected:
    void SetUp() override {
        PluginTest::SetUp();
        setAutomation(false);
    }
    std::vector<std::string> importing(const char* serial) const {
        return {STORE_CHILD, "import", MARLSTONE_PLUGIN, serial};
    }
};

TEST_F(AsideRace, AStoreAnotherProcessMadeMeanwhileIsOpenedNeverSetAside) {
    zel::test::writeFile(storeFile(), std::string(8192, 'x'));
    const std::string damaged = fs::canonical(storeFile()).string();
    std::vector<std::string> second = importing("B1");
    second.push_back("stopped");
    HeldChild judge(second, damaged);
    ASSERT_TRUE(judge.held()) << "the second process never read the store";

    // The first process's first start keeps the damage aside and reports it; its second start
    // imports A2 into the new store.
    const zel::test::ProcessResult firstStart = zel::test::runProcess(importing("A1"));
    EXPECT_NE(firstStart.exitCode, 0) << "the damage was not reported";
    const zel::test::ProcessResult secondStart = zel::test::runProcess(importing("A2"));
    ASSERT_EQ(secondStart.exitCode, 0) << secondStart.err;
    ASSERT_NE(secondStart.out.find("committed"), std::string::npos);

    EXPECT_EQ(judge.release(), 0) << "the second process did not open the store the first one made";
    SQLTokenDatabase database;
    ASSERT_EQ(database.refresh(), kDatabaseOk);
    EXPECT_EQ(serials(database), (std::set<std::string>{"A2", "B1"}));
    std::vector<std::string> aside;
    for (const auto& entry : fs::directory_iterator(storeFile().parent_path())) {
        const std::string name = entry.path().filename().string();
        if (name.find(".corrupt") != std::string::npos && name.find("-journal") == std::string::npos) {
            aside.push_back(name);
        }
    }
    ASSERT_EQ(aside, std::vector<std::string>{storeFile().filename().string() + ".corrupt"});
    EXPECT_EQ(zel::test::readFile(storeFile().string() + ".corrupt"), std::string(8192, 'x'));
}

}  // namespace
