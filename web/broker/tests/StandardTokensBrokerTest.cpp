// Standard tokens through the broker: a TOTP token (SHA-256, 8 digits, period 60) and an HOTP
// token (SHA-512) imported through the public C API from otpauth:// links that Python writes, then
// asked for their codes through venbrook on a private bus over the real store plug-in. The codes
// are the oathtool command's: TOTP at the time the request was made (the broker's tokens follow
// the system clock, so a request is repeated when it straddles a period's end), and HOTP one
// counter value per request, which oathtool gives as a TOTP of one-second steps at the second
// numbered by the counter (RFC 6238 is RFC 4226 over the step count; its HOTP mode knows only
// SHA-1, and the two modes are checked equal on SHA-1 first).

#include "LinkImport.h"
#include "PrivateBus.h"
#include "StandardTokenOracles.h"
#include "TranslationStoreFixture.h"

#include "harness/Process.h"
#include "kelbin32/Kelbin32.h"
#include "translation/BrokerBus.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"

#include <gtest/gtest.h>

#include <string>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

constexpr int kStraddleRetries = 5;

class StandardTokensThroughBroker : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        env.set("XDG_DATA_DIRS", (dir / "machine-data").string());
        const ProcessResult registered = runProcess({VENBROOK_PROGRAM, "-RegServerPerUser"});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
        privateBus = std::make_unique<PrivateBus>(dir / "bus");
        ASSERT_FALSE(privateBus->address().empty());
        env.set("DBUS_SESSION_BUS_ADDRESS", privateBus->address());
    }
    void TearDown() override {
        releaseTranslationLayerAccessor(kBrokerModel);
        privateBus.reset();
        TranslationOverStore::TearDown();
    }

    std::unique_ptr<PrivateBus> privateBus;
};

TEST_F(StandardTokensThroughBroker, CodesAreOathtoolsForTotpAndHotp) {
    StandardTokenCase totp;
    totp.hash = "SHA256";
    totp.digits = 8;
    totp.period = 60;
    totp.issuer = "ACME Co";
    totp.account = "alice@example.com";
    totp.secretHex = "3132333435363738393031323334353637383930313233343536373839303132";
    StandardTokenCase hotp;
    hotp.hotp = true;
    hotp.hash = "SHA512";
    hotp.digits = 7;
    hotp.counter = 41;
    hotp.issuer = "Bank";
    hotp.account = "bob";
    hotp.secretHex = "8f2a61c03b9e47d5a1f06e22c4b9d8730155aa9c3e7f1b2d6c4e8a0f9b3d5e7c1a2b3c4d";

    // The trick the HOTP oracle uses, checked where oathtool knows both modes.
    StandardTokenCase sha1 = hotp;
    sha1.hash = "SHA1";
    EXPECT_EQ(oathtoolHotp(sha1), oathtoolCode(sha1, 0));

    for (const std::string& link : otpauthLinks({totp, hotp})) importLinkToOnlyDevice(link);
    const std::vector<std::string> serials = standardSerialOracles({totp, hotp});

    ITranslationLayerAccessor* broker = getTranslationLayerAccessor(kBrokerModel);
    ASSERT_NE(broker, nullptr);
    const TransTokenMapPtr tokens = broker->getTokens();
    ASSERT_TRUE(tokens);
    for (const std::string& serial : serials) ASSERT_TRUE(tokens->contains(QString::fromStdString(serial))) << serial;
    EXPECT_EQ(tokens->value(QString::fromStdString(serials[0]))->label(), QStringLiteral("ACME Co: alice@example.com"));
    EXPECT_EQ(tokens->value(QString::fromStdString(serials[1]))->label(), QStringLiteral("Bank: bob"));
    EXPECT_FALSE(tokens->value(QString::fromStdString(serials[0]))->pinRequired());

    const QString totpSerial = QString::fromStdString(serials[0]);
    bool compared = false;
    for (int attempt = 0; attempt < kStraddleRetries && !compared; ++attempt) {
        const std::uint64_t before = secondsNow();
        const TransPasscodePtr current = broker->getCurrentCode(totpSerial, QString());
        const TransPasscodePtr next = broker->getNextCode(totpSerial, QString());
        const std::uint64_t after = secondsNow();
        if (before / totp.period != after / totp.period) continue;
        compared = true;
        ASSERT_TRUE(current);
        ASSERT_TRUE(next);
        EXPECT_EQ(current->GetTokencode().toStdString(), oathtoolCode(totp, before));
        EXPECT_EQ(next->GetTokencode().toStdString(), oathtoolCode(totp, before + totp.period));
        EXPECT_EQ(current->GetPasscode(), current->GetTokencode()) << "no PIN: the passcode is the code";
    }
    EXPECT_TRUE(compared) << "every request straddled a period's end";

    // Current, next, current: three requests, three counter values.
    const QString hotpSerial = QString::fromStdString(serials[1]);
    for (int request = 0; request < 3; ++request) {
        SCOPED_TRACE("counter " + std::to_string(hotp.counter));
        const TransPasscodePtr code =
            request == 1 ? broker->getNextCode(hotpSerial, QString()) : broker->getCurrentCode(hotpSerial, QString());
        ASSERT_TRUE(code);
        EXPECT_EQ(code->GetTokencode().toStdString(), oathtoolHotp(hotp));
        EXPECT_EQ(code->GetPasscode(), code->GetTokencode());
        ++hotp.counter;
    }
}

}  // namespace
}  // namespace zel::test
