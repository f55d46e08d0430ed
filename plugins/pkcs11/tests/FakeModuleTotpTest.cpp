// The tests' module's RFC 6238 rule, read through the engine, against the RFC's own vectors.

#include "brandle/P11ClientEngine.h"

#include "P11TestSupport.h"
#include "harness/Vectors.h"

#include <gtest/gtest.h>

using namespace zel::test;

namespace {

// Takes the RFC 6238 vectors one at a time: each pass resets the module, gives it one slot with
// one TOTP key, fixes its clock and asks a new engine for the code. The codes are compared as
// text, so a lost leading zero fails.
TEST(P11FakeModuleTotp, CodesSignedByTheRuleAreTheRfcVectors) {
    const auto vectors = loadVectors("twofactor/rfc-6238.txt");
    // Six times for each of three digests make 18; the check also keeps an empty list from passing
    // with no vector tried.
    ASSERT_GE(vectors.size(), 18u);
    for (const VectorRecord& v : vectors) {
        SCOPED_TRACE(v.line);
        fake_otp_reset();
        fake_otp_add_slot(1, FAKE_OTP_SLOT_PRESENT);
        const unsigned long key = fake_otp_add_key(1, kOtpKeyTypeNumber, "RFC6238", "rfc", 30, 8, kFarAhead, kLongAgo, 0);
        const std::string secret = v.text("SECRET");
        fake_otp_set_totp(key, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(),
                          v.text("MODE").c_str(), 8, 30);
        // Has to follow the reset, which puts the module back on the system clock.
        fake_otp_set_time(static_cast<unsigned long long>(v.number("TIME")));
        RecordingCallback callback;
        ZEL::Brandle::P11ClientEngine engine(&callback);
        ASSERT_TRUE(engine.initialize(QString::fromLatin1(FAKE_OTP_MODULE_PATH)));
        engine.refresh();
        ASSERT_EQ(engine.tokens().size(), 1u);
        ZEL::SecretString code;
        ASSERT_TRUE(engine.computeCode(*engine.tokens().front(), &code));
        EXPECT_EQ(code.view(), v.text("TOTP"));
    }
    fake_otp_reset();
}

}  // namespace
