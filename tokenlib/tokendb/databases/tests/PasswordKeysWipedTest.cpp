// The keys a password derives leave no trace once verifyPassword returns, also when their
// derivation fails half-way. The program stands in for the token-file library's MD5 so that
// the second digest of a derivation can fail after the first one has given key bytes; the
// keys live on the stack, so the test looks for them in the stack the call has just left.

#include "tokendb/databases/TokenDatabasePassword.h"

#include "tokenfile/Md5Digest.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <memory>

namespace {

constexpr int kDigestBytes = 16;
constexpr int kToolkitFailure = -6;
constexpr int kKeyBytes = ZEL::Tavolix::kTokenPasswordKeyBytes;
// Deeper than the frames of verifyPassword and of everything it calls.
constexpr std::size_t kStackDepth = 64 * 1024;

// Digests no real hash gives: what the stand-in answers, so that key bytes are recognised.
constexpr std::array<std::uint8_t, kDigestBytes> kFirstDigest = {0x6b, 0xe1, 0x3d, 0x92, 0x0c, 0x57, 0xa8, 0xf4,
                                                                 0x19, 0xc6, 0x72, 0x2e, 0xb3, 0x88, 0x45, 0xd0};

int g_digestCalls = 0;
int g_failingCall = 0;  // 0: none fails

}  // namespace

// The stand-in for the library's one-shot MD5: every digest is the marker; the call numbered
// g_failingCall fails as a toolkit failure does, leaving its output alone.
int md5Digest(std::uint8_t out[16], const std::uint8_t* /*data*/, int length) {
    if (length < 0) return -1;
    if (++g_digestCalls == g_failingCall) return kToolkitFailure;
    std::memcpy(out, kFirstDigest.data(), kDigestBytes);
    return 0;
}

namespace {

// An empty asm that is given the buffer and clobbers memory: the compiler must take it that
// code outside its view read the buffer and may have written any of it. Before a read, the
// buffer then holds defined bytes (whatever the memory held), not an uninitialised array; after
// writes, the writes are used and stay. It is no call, so it puts nothing on the stack.
[[gnu::always_inline]] inline void touchedOutsideTheCompilersView(void* buffer) {
    asm volatile("" : : "r"(buffer) : "memory");
}

// Reads the stack below the caller, where the frames of the call just made lay; true when
// `secret` is still there.
// The copy is taken before any call, so nothing the probe itself runs writes over that stack.
[[gnu::noinline]] bool deadStackHolds(const std::uint8_t* secret, std::size_t length) {
    static std::uint8_t copy[kStackDepth];
    std::uint8_t left[kStackDepth];
    touchedOutsideTheCompilersView(left);
    const volatile std::uint8_t* const dead = left;
    for (std::size_t i = 0; i < kStackDepth; ++i) copy[i] = dead[i];
    return ::memmem(copy, sizeof copy, secret, length) != nullptr;
}

[[gnu::noinline]] bool verifyWithFailingDigest(ZEL::Tavolix::TokenDatabasePassword& protection, int failingCall) {
    g_digestCalls = 0;
    g_failingCall = failingCall;
    const bool verified = protection.verifyPassword(QStringLiteral("a password"));
    g_failingCall = 0;
    return verified;
}

// A frame that leaves the marker behind when it ends.
[[gnu::noinline]] void leaveKeyBytesOnTheStack() {
    std::uint8_t left[kDigestBytes];
    volatile std::uint8_t* const kept = left;
    for (std::size_t i = 0; i < kDigestBytes; ++i) kept[i] = kFirstDigest[i];
    touchedOutsideTheCompilersView(left);
}

std::shared_ptr<ZEL::Tavolix::Token> protectedToken() {
    auto token = std::make_shared<ZEL::Tavolix::Token>();
    const std::uint8_t checksum[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    token->setCryptoChecksum(ZEL::Tavolix::ZtpBytes(checksum, sizeof checksum));
    token->setHasCryptoChecksum(true);
    return token;
}

// The first digest gives the first two keys; the second fails, so the derivation fails with
// those keys made. Neither key may stay behind.
TEST(TokenDatabasePasswordKeys, AFailedDerivationLeavesNoKeyBytes) {
    ZEL::Tavolix::TokenDatabasePassword protection(protectedToken());
    constexpr int kSecondDigest = 2;
    const bool verified = verifyWithFailingDigest(protection, kSecondDigest);
    const bool firstKeyLeft = deadStackHolds(kFirstDigest.data(), kKeyBytes);
    const bool secondKeyLeft = deadStackHolds(kFirstDigest.data() + kKeyBytes, kKeyBytes);
    EXPECT_FALSE(verified);
    EXPECT_EQ(g_digestCalls, kSecondDigest);
    EXPECT_FALSE(firstKeyLeft) << "the first key is left on the stack";
    EXPECT_FALSE(secondKeyLeft) << "the second key is left on the stack";
}

// A derivation that succeeds under a wrong password leaves nothing either; and the probe
// does see keys that are left (a stack the test fills itself), so its silence means something.
TEST(TokenDatabasePasswordKeys, ARefusedPasswordLeavesNoKeyBytesAndTheProbeSeesWhatIsLeft) {
    ZEL::Tavolix::TokenDatabasePassword protection(protectedToken());
    const bool verified = verifyWithFailingDigest(protection, 0);
    const bool keyLeft = deadStackHolds(kFirstDigest.data(), kKeyBytes);
    EXPECT_FALSE(verified);
    EXPECT_FALSE(keyLeft);

    leaveKeyBytesOnTheStack();
    EXPECT_TRUE(deadStackHolds(kFirstDigest.data(), kKeyBytes));
}

}  // namespace
