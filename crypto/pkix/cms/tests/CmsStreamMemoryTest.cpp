// A 100 MiB content streamed through SignedData into a file and back out of it keeps the process
// under 32 MiB resident: neither direction holds the content. The peak is read from the kernel's
// account of the process (VmHWM) and printed.

#include "CmsStreamSignedFixture.h"

#include <fstream>
#include <sstream>

namespace zel::test {
namespace {

constexpr std::size_t kContentSize = 100u << 20;
constexpr std::size_t kPiece = 64u << 10;
constexpr long kLimitKiB = 32 * 1024;

long peakResidentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            std::istringstream fields(line.substr(6));
            long kib = 0;
            fields >> kib;
            return kib;
        }
    }
    return -1;
}

TEST_F(CmsStreamSignedTest, HundredMebibytesInAndOutStayUnder32MiBResident) {
    const std::string path = (dir / "large.p7m").string();
    Octets piece(kPiece);
    for (std::size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<std::uint8_t>(i * 31);
    {
        Z_BIO* out = Z_BIO_new_file(testMemory(), path.c_str(), "wb");
        ASSERT_NE(out, nullptr);
        Z_BIO* top = topOver(signedObject({&alice}));
        ASSERT_NE(top, nullptr);
        zi_cms_stream_push(top, out);
        // A write may take less than it is given (the ContentInfo writer's buffer fills): the
        // rest is offered again.
        for (std::size_t at = 0; at < kContentSize;) {
            const std::size_t offset = at % kPiece;
            const int written = Z_BIO_write(top, piece.data() + offset, static_cast<std::int32_t>(kPiece - offset));
            ASSERT_TRUE(written > 0 || Z_BIO_should_retry(top) > 0);
            if (written > 0) at += static_cast<std::size_t>(written);
        }
        ASSERT_EQ(finish(top), 0);
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(out));
    }
    std::size_t total = 0;
    bool same = true;
    {
        Z_BIO* in = Z_BIO_new_file(testMemory(), path.c_str(), "rb");
        ASSERT_NE(in, nullptr);
        Z_BIO* top = topOver(newContent(ZI_CMS_SIGNED_DATA));
        zi_cms_stream_push(top, in);
        verifying()(top);
        Octets buffer(kPiece);
        int got = 0;
        while ((got = Z_BIO_read(top, buffer.data(), static_cast<std::int32_t>(buffer.size()))) > 0) {
            for (int i = 0; i < got && same; ++i) same = buffer[static_cast<std::size_t>(i)] == piece[(total + static_cast<std::size_t>(i)) % kPiece];
            total += static_cast<std::size_t>(got);
        }
        EXPECT_EQ(got, 0);
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(in));
    }
    EXPECT_EQ(total, kContentSize);
    EXPECT_TRUE(same);
    // openssl agrees that the 100 MiB message verifies.
    const ProcessResult r = runProcess({"openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", path,
                                        "-CAfile", caCert, "-purpose", "any", "-out", "/dev/null"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    const long peak = peakResidentKiB();
    std::printf("peak resident set while streaming 100 MiB in and out: %ld KiB\n", peak);
    EXPECT_GT(peak, 0);
    EXPECT_LT(peak, kLimitKiB);
}

}  // namespace
}  // namespace zel::test
