// Processes that protect their first secret at the same moment agree on one master key:
// none fails because another made the user's key file between its read and its creation.

#include "platform/DataProtection.h"
#include "platform/ShellFolders.h"

#include "harness/EnvironmentGuard.h"
#include "harness/MachineKey.h"
#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace ZEL::Platform;

TEST(ProtectionRace, ProcessesStartingTogetherShareOneNewMasterKey) {
    constexpr int kRounds = 12;
    constexpr int kProcesses = 8;
    zel::test::TempDir dir;
    zel::test::EnvironmentGuard env;
    int failures = 0;
    for (int round = 0; round < kRounds; ++round) {
        const std::string root = (dir / std::to_string(round)).string();
        env.set(kCommonDataVariable, root + "/common");
        zel::test::makeMachineKey(root + "/common");  // made by the setup script, never raced for
        env.set("XDG_DATA_HOME", root + "/user");
        int ready[2];
        ASSERT_EQ(::pipe(ready), 0);
        pid_t children[kProcesses];
        for (pid_t& child : children) {
            child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::close(ready[1]);
                char go;
                if (::read(ready[0], &go, 1) < 0) ::_exit(3);  // all start at once
                MasterKeyProtection protection;
                SecretBytes blob, clear;
                const bool ok = protection.protect({1, 2, 3}, ProtectionScope::Machine, {}, &blob) == ProtectionStatus::Ok &&
                                protection.protect({4, 5}, ProtectionScope::User, {}, &blob) == ProtectionStatus::Ok &&
                                protection.unprotect(blob, {}, &clear) == ProtectionStatus::Ok;
                ::_exit(ok ? 0 : 1);
            }
        }
        ::close(ready[0]);
        ::close(ready[1]);  // end of file wakes every child
        for (pid_t child : children) {
            int status = 0;
            ::waitpid(child, &status, 0);
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) ++failures;
        }
    }
    EXPECT_EQ(failures, 0);
}

}  // namespace
