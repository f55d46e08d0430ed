// Processes and threads that start together agree on one master key.

#include "platform/DataProtection.h"

#include "harness/TempDir.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

using namespace ZEL::Platform;

// Checks that threads racing to protect their first secret end up with one usable user key. Eight
// threads share a protection object whose key files do not exist yet, and each stores its status
// and blob under its own index. After all are joined, every blob must decrypt to its own bytes.
TEST(ProtectionThreads, FirstUseFromManyThreadsMakesOneKey) {
    zel::test::TempDir dir;
    const MasterKeyProtection protection(QString::fromStdString((dir / "user/User.key").string()),
                                         QString::fromStdString((dir / "machine/Machine.key").string()));
    constexpr int kThreads = 8;
    // Sized in advance, so no thread's write can move the elements another is using.
    std::vector<SecretBytes> blobs(kThreads);
    std::vector<ProtectionStatus> statuses(kThreads);
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) {
        threads.emplace_back([&, i] {
            statuses[i] = protection.protect(SecretBytes(5, static_cast<std::uint8_t>(i)), ProtectionScope::User, {},
                                             &blobs[i]);
        });
    }
    for (auto& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) {
        ASSERT_EQ(statuses[i], ProtectionStatus::Ok) << i;
        SecretBytes clear;
        // A blob made under a key that was then replaced would fail here.
        ASSERT_EQ(protection.unprotect(blobs[i], {}, &clear), ProtectionStatus::Ok) << i;
        EXPECT_EQ(clear, SecretBytes(5, static_cast<std::uint8_t>(i)));
    }
}

}  // namespace
