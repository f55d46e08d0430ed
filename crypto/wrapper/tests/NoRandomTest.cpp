// A process whose operating system offers no random generator at first: the shared source
// stays empty and every call tries again, until the generator is there.

#include "CountingOsRandom.h"

#include "ZEL/Crypto/CryptoFunctions.h"
#include "ZEL/Crypto/CryptoIds.h"
#include "wrapper/os_random.h"

#include <gtest/gtest.h>

namespace {

using namespace ZEL::Crypto;
using wrapper_test::gProbes;

ssize_t missingButCounted(void* buffer, std::size_t length, unsigned int flags) {
    gProbes.fetch_add(1);
    return wrapper_test::missingRandom(buffer, length, flags);
}

// One test, since the process keeps the source once it is made.
TEST(NoRandom, TheSharedSourceStaysEmptyUntilTheGeneratorCanBeOpened) {
    detail::setOsRandomCall(missingButCounted);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(getSharedSecureRandom()) << "call " << i;
    EXPECT_EQ(gProbes.load(), 3);

    gProbes = 0;
    detail::setOsRandomCall(wrapper_test::countingRandom);
    auto made = getSharedSecureRandom();
    ASSERT_TRUE(made);
    EXPECT_EQ(gProbes.load(), 1);
    Bytes bytes(16);
    EXPECT_EQ(made->nextBytes(bytes), CRYPTO_OK);
    EXPECT_EQ(getSharedSecureRandom().get(), made.get());
    EXPECT_EQ(gProbes.load(), 1) << "a made source is not opened again";
    detail::setOsRandomCall(nullptr);
}

}  // namespace
