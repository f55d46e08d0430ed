// The HMAC random objects' safety rules on the built-in list: every instantiation and reseed
// reads the operating system's generator whatever strength is asked; a failed
// re-instantiation serves nothing (and, under AddressSanitizer, reads no freed personalisation)
// until one succeeds; a child process after fork() never hands out its parent's bytes.

#include "OpsFixture.h"

#include "provider/entropy/entropy_samplers.h"
#include "provider/random/random_objects.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>

namespace {

using namespace ops_test;
using zel::test::randomBytes;
using zel::test::toHex;

// The system's own samplers, with the reads of the operating system's generator counted.
std::atomic<int> gOsReads{0};
const ZI_ENTROPY_SAMPLERS* gSystem = nullptr;

int countedOsRandom(std::uint8_t* out, std::uint32_t size) {
    ++gOsReads;
    return gSystem->osRandom(out, size);
}

class HmacRandomSafety : public OnBuiltInList {
protected:
    void SetUp() override {
        OnBuiltInList::SetUp();
        gSystem = zi_entropy_samplers();
        m_counted = *gSystem;
        m_counted.osRandom = countedOsRandom;
        zi_entropy_set_samplers_for_testing(&m_counted);
    }
    void TearDown() override {
        zi_entropy_set_samplers_for_testing(nullptr);
        OnBuiltInList::TearDown();
    }
    [[nodiscard]] int set(Z_CR* object, std::int32_t id, std::int32_t value) {
        return Z_CR_set_info(object, id, &value);
    }
    Bytes draw(Z_CR* object, std::uint32_t n, int* rc) {
        Bytes out(n);
        std::uint32_t written = 0;
        *rc = Z_CR_random_generate(object, n, out.data(), &written);
        out.resize(*rc == 0 ? written : 0);
        return out;
    }

private:
    ZI_ENTROPY_SAMPLERS m_counted{};
};

// Strength 0 (the default) once drew no entropy at all, and at 24 bits and below the cycle
// counter alone credited what was asked, so the seed held nothing of the system's generator.
TEST_F(HmacRandomSafety, EveryInstantiationAndReseedReadsTheSystemGenerator) {
    Z_CR* object = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_HMAC_SHA256);
    ASSERT_NE(object, nullptr);
    for (std::int32_t strength : {0, 1, 24, 112, 256}) {
        SCOPED_TRACE(strength);
        ASSERT_EQ(set(object, ZI_RANDOM_STRENGTH, strength), 0);
        gOsReads = 0;
        ASSERT_EQ(set(object, ZI_RANDOM_ENTROPY_CHOICE, ZI_RANDOM_ENTROPY_SYSTEM), 0) << "instantiates afresh";
        EXPECT_GT(gOsReads.load(), 0) << "instantiation";
        gOsReads = 0;
        const std::uint8_t additional[4] = {1, 2, 3, 4};
        ASSERT_EQ(Z_CR_random_seed(object, additional, sizeof additional), 0);
        EXPECT_GT(gOsReads.load(), 0) << "reseed";
    }
}

// The entropy object is a one-time pad with nothing in it: the re-instantiation fails. The
// generator then held the object's copy of the personalisation by reference and answered from
// K and V reset to their starting values; a second failing re-instantiation without
// personalisation freed that copy, and the next request read it.
TEST_F(HmacRandomSafety, AFailedReinstantiationServesNothingUntilOneSucceeds) {
    Z_CR* object = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_HMAC_SHA256);
    Z_CR* empty = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_OTP);
    ASSERT_NE(object, nullptr);
    ASSERT_NE(empty, nullptr);
    int rc = 0;
    ASSERT_EQ(draw(object, 16, &rc).size(), 16u);
    ASSERT_EQ(Z_CR_set_info(object, ZI_RANDOM_ENTROPY_OBJECT, empty), 0);

    const Bytes pers = randomBytes(24, 1);
    ZI_RANDOM_HMAC_PARAMS withPers{ZI_RANDOM_MODE_PLAIN, 0, static_cast<std::uint32_t>(pers.size()), pers.data(), 2};
    EXPECT_NE(Z_CR_set_info(object, ZI_RANDOM_PARAMETERS, &withPers), 0);
    draw(object, 16, &rc);
    EXPECT_NE(rc, 0) << "served from a generator whose instantiation failed";

    ZI_RANDOM_HMAC_PARAMS without{ZI_RANDOM_MODE_BUFFERED, 0, 0, nullptr, 2};
    EXPECT_NE(Z_CR_set_info(object, ZI_RANDOM_PARAMETERS, &without), 0);
    for (std::uint32_t n : {1u, 16u, 100u}) {
        draw(object, n, &rc);
        EXPECT_NE(rc, 0) << n;
    }
    const std::uint8_t more[8] = {};
    EXPECT_NE(Z_CR_random_seed(object, more, sizeof more), 0) << "a reseed does not revive it";

    // With the system's entropy again, an instantiation succeeds and the object serves.
    ASSERT_EQ(Z_CR_set_info(object, ZI_RANDOM_ENTROPY_OBJECT, nullptr), 0);
    ASSERT_EQ(set(object, ZI_RANDOM_ENTROPY_CHOICE, ZI_RANDOM_ENTROPY_SYSTEM), 0);
    EXPECT_EQ(draw(object, 48, &rc).size(), 48u);
    EXPECT_EQ(rc, 0);
}

// A child process holds a copy of the generator and of the bytes its buffer kept: it must
// reseed and drop them, or parent and child hand out the same bytes.
TEST_F(HmacRandomSafety, AForkedChildNeverRepeatsItsParentsBytes) {
    for (std::int32_t mode : {ZI_RANDOM_MODE_BUFFERED, ZI_RANDOM_MODE_PLAIN}) {
        SCOPED_TRACE(mode);
        Z_CR* object = make(Z_CR_KIND_RANDOM, Z_ALG_RANDOM_HMAC_SHA256);
        ASSERT_NE(object, nullptr);
        ASSERT_EQ(set(object, ZI_RANDOM_MODE, mode), 0);
        int rc = 0;
        ASSERT_EQ(draw(object, 5, &rc).size(), 5u) << "the buffer keeps the rest of a block";

        int channel[2];
        ASSERT_EQ(pipe(channel), 0);
        const pid_t child = fork();
        ASSERT_NE(child, -1);
        if (child == 0) {
            close(channel[0]);
            int childRc = 0;
            const Bytes bytes = draw(object, 64, &childRc);
            const bool sent = childRc == 0 && write(channel[1], bytes.data(), bytes.size()) ==
                                                   static_cast<ssize_t>(bytes.size());
            _exit(sent ? 0 : 1);
        }
        close(channel[1]);
        Bytes fromChild(64);
        std::size_t got = 0;
        while (got < fromChild.size()) {
            const ssize_t n = read(channel[0], fromChild.data() + got, fromChild.size() - got);
            if (n <= 0) break;
            got += static_cast<std::size_t>(n);
        }
        close(channel[0]);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child could not draw";
        ASSERT_EQ(got, fromChild.size());
        const Bytes fromParent = draw(object, 64, &rc);
        ASSERT_EQ(rc, 0);
        EXPECT_NE(toHex(fromChild), toHex(fromParent));
        // Not even a stretch of them: the buffer's leftover block was the parent's.
        EXPECT_NE(toHex(Bytes(fromChild.begin(), fromChild.begin() + 8)), toHex(Bytes(fromParent.begin(), fromParent.begin() + 8)));
    }
}

}  // namespace
