// One update of more than 2^31 bytes (a negative count if it were read as a signed 32-bit
// length) digests every byte: checked against OpenSSL on the same memory, for the 64-byte
// framings with big- and little-endian lengths and for the 128-byte framing. The message
// is a private anonymous mapping: untouched pages read as zeros and cost no memory.

#include "DigestContext.h"
#include "DigestRecords.h"

#include "kernel/md/md_methods.h"
#include "kernel/sha/sha_methods.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

namespace zel::test {
namespace {

class LargeMessage {
public:
    explicit LargeMessage(std::size_t size) : size_(size) {
        void* p = mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (p == MAP_FAILED) throw std::runtime_error("cannot map the message");
        data_ = static_cast<std::uint8_t*>(p);
        // Some non-zero bytes at both ends, so that lost or repeated blocks show.
        const Bytes head = randomBytes(5000, 1), tail = randomBytes(5000, 2);
        std::copy(head.begin(), head.end(), data_);
        std::copy(tail.begin(), tail.end(), data_ + size_ - tail.size());
    }
    ~LargeMessage() { munmap(data_, size_); }
    LargeMessage(const LargeMessage&) = delete;
    LargeMessage& operator=(const LargeMessage&) = delete;

    const std::uint8_t* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    std::size_t size_;
    std::uint8_t* data_;
};

class DigestLargeUpdate : public ::testing::TestWithParam<DigestRecordCase> {};

TEST_P(DigestLargeUpdate, UpdateOfMoreThanTwoGibibytes) {
    constexpr std::uint32_t kPrefix = 10;                 // leaves a partial block to top up
    constexpr std::uint32_t kLarge = 0x80000000u + 77;    // 2^31 bytes and a partial block
    const LargeMessage message(std::size_t{kPrefix} + kLarge);
    DigestContext ctx(GetParam().method());
    ctx.update(message.data(), kPrefix);
    ctx.update(message.data() + kPrefix, kLarge);
    EXPECT_EQ(toHex(ctx.final()), toHex(oracleDigest(GetParam(), message.data(), message.size())));
}

std::vector<DigestRecordCase> largeRecords() {
    std::vector<DigestRecordCase> chosen;
    for (const auto& r : allDigestRecords()) {
        const Z_DIGEST_METHOD* m = r.method();
        if (m == zi_method_sha1_k8_64() || m == zi_method_md5_k8_64() || m == zi_method_sha512_c_small()) {
            chosen.push_back(r);
        }
    }
    return chosen;
}

INSTANTIATE_TEST_SUITE_P(Records, DigestLargeUpdate, ::testing::ValuesIn(largeRecords()),
                         [](const auto& info) { return recordLabel(info.param); });

}  // namespace
}  // namespace zel::test
