// The clear copies a masked buffer makes while it masks, unmasks and hands out its content
// are wiped before their memory goes back. This program replaces operator delete and looks
// in every block freed while a test watches for any 8 bytes of a marker secret that nothing
// else in the program holds. It has its own executable, and runs in the plain build only:
// AddressSanitizer replaces operator delete itself.

#include "harness/FreedBlockWatch.h"
#include "plugin/ZtpSecureBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <malloc.h>

namespace {

// Two cipher blocks of bytes no other data in the program holds.
constexpr unsigned char kMarker[32] = {0x4d, 0x41, 0x52, 0x4b, 0xe1, 0x7c, 0x0f, 0x93, 0x2a, 0xd4, 0x66,
                                       0xb8, 0x13, 0x5e, 0xc7, 0x01, 0x9f, 0x38, 0xa2, 0x6b, 0xf0, 0x44,
                                       0x1d, 0xe9, 0x75, 0x0c, 0xbb, 0x82, 0x3e, 0xd1, 0x57, 0xaa};
// Any 8 bytes of the marker that start on an 8-byte boundary count as the marker.
constexpr std::size_t kWindow = 8;

using zel::test::FreedBlockWatch;

// Each test watches for the marker.
class SecureBufferFreedBlocks : public testing::Test {
protected:
    void SetUp() override { zel::test::setWatchedSecret(kMarker, sizeof kMarker, kWindow, kWindow); }
    void TearDown() override { zel::test::forgetWatchedSecret(); }
};

using Buffer = ZtpSecureBuffer<unsigned char>;
using Bytes = ZEL::Tavolix::ZtpString<unsigned char>;

TEST_F(SecureBufferFreedBlocks, NoBlockFreedWhileMaskingReadingCopyingAndReleasingHoldsTheSecret) {
    for (std::uint32_t length : {16u, 20u, 32u}) {
        FreedBlockWatch watch;
        {
            Bytes source(kMarker, length);
            Buffer buffer = Buffer::fromBytes(source);
            source.wipe();
            ASSERT_TRUE(buffer.isMasked());
            for (int read = 0; read < 3; ++read) {
                Bytes clear = buffer.readSecret();
                ASSERT_EQ(std::memcmp(clear.data(), kMarker, std::min<std::uint32_t>(length, 16)), 0);
                clear.wipe();
            }
            Buffer copy(buffer);
            Buffer assigned;
            assigned = copy;
            Bytes again = assigned.readSecret();
            again.wipe();
        }
        EXPECT_EQ(watch.found(), 0) << "a freed block held the secret, length " << length;
    }
}

// The watch itself sees a block freed unwiped, so a pass above means something.
TEST_F(SecureBufferFreedBlocks, TheWatchSeesAnUnwipedBlock) {
    FreedBlockWatch watch;
    auto* block = new unsigned char[sizeof kMarker];
    std::memcpy(block, kMarker, sizeof kMarker);
    delete[] block;
    EXPECT_EQ(watch.found(), 1);
}

}  // namespace

void operator delete(void* block) noexcept {
    zel::test::inspectFreedBlock(block);
    std::free(block);
}
void operator delete(void* block, std::size_t) noexcept {
    zel::test::inspectFreedBlock(block);
    std::free(block);
}
void operator delete[](void* block) noexcept {
    zel::test::inspectFreedBlock(block);
    std::free(block);
}
void operator delete[](void* block, std::size_t) noexcept {
    zel::test::inspectFreedBlock(block);
    std::free(block);
}
