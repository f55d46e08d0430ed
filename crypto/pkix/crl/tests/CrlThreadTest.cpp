// Threads sharing one revocation list: taking and dropping references while reading its
// entries, under ThreadSanitizer. The last reference frees the list exactly once.

#include "CrlFixture.h"

#include <thread>

namespace zel::test {
namespace {

constexpr int kThreads = 4;
constexpr int kRounds = 200;

using CrlThreadTest = CrlTest;

TEST_F(CrlThreadTest, ReferencesTakenAndDroppedFromManyThreads) {
    const Bytes der = fileBytes(vectorsRoot() / "x509/PKITS_data/crls/TrustAnchorRootCRL.crl");
    Z_CRL* crl = nullptr;
    std::uint32_t used = 0;
    ASSERT_EQ(zi_crl_from_der(lib, nullptr, 0, static_cast<std::uint32_t>(der.size()), der.data(), &used, &crl), 0);
    std::vector<std::thread> threads;
    std::vector<int> failures(kThreads, 0);
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([crl, t, &failures] {
            for (int i = 0; i < kRounds; ++i) {
                if (zi_crl_reference(crl) != 0) ++failures[static_cast<std::size_t>(t)];
                std::int32_t count = -1;
                if (zi_crl_get_revoked_count(crl, &count) != 0 || count < 0) ++failures[static_cast<std::size_t>(t)];
                static_cast<void>(Z_CRL_free(crl));
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (int f : failures) EXPECT_EQ(f, 0);
    // Still one reference: the list is whole and goes with the last free.
    ZEL::UniquePtr<Z_CRL> holder(crl);
    std::uint32_t length = 0;
    EXPECT_EQ(zi_crl_encode(crl, 0, nullptr, &length), 0);
    EXPECT_EQ(length, der.size());
}

}  // namespace
}  // namespace zel::test
