// Standard tokens through the browser control, as a page runs it through pimblet-host's own code:
// a TOTP token (SHA-256, 8 digits, period 60) and an HOTP token (SHA-512) imported through the
// public C API from otpauth:// links that Python writes, chosen in the real passcode dialog
// (no PIN: its PIN field is off, OK alone), their codes fetched through liborwella.so and
// venbrook on a private bus over the store plug-in. The page's codes are the oathtool command's:
// TOTP at the time of the request (a request that straddles a period's end is made again), and
// HOTP one counter value per request, which oathtool gives as a TOTP of one-second steps at the
// second numbered by the counter (its HOTP mode knows only SHA-1).

#include "ControlTestSupport.h"
#include "LinkImport.h"
#include "PrivateBus.h"
#include "StandardTokenOracles.h"
#include "TranslationStoreFixture.h"

#include "PimbletHost.h"

#include "harness/ModalDriver.h"
#include "harness/Process.h"
#include "kelbin32/Kelbin32.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

constexpr const char* kMainDialog = "ZEL::Tavolix::MainDialog";
constexpr const char* kPage = "https://www.shop.example/login";
constexpr int kStraddleRetries = 5;

// Chooses the token shown with this name in the passcode dialog and presses OK: no PIN.
void choose(const QString& displayName) {
    whenModalNamed(kMainDialog, [displayName](QWidget* dialog) {
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("comboBox"));
        const int index = combo == nullptr ? -1 : combo->findText(displayName);
        if (index < 0) {
            ADD_FAILURE() << "no token shown as " << displayName.toStdString();
            click(dialog, "cancelButton");
            return;
        }
        combo->setCurrentIndex(index);
        click(dialog, "okButton");
    });
}

class StandardTokensThroughControl : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        std::filesystem::create_directories(dir / "desktop");
        setInstallDirs(QStringLiteral(ORWELLA_FOLDER "/"), QString::fromStdString((dir / "desktop").string() + "/"));
        const ProcessResult registered = runProcess({VENBROOK_PROGRAM, "-RegServerPerUser"});
        ASSERT_EQ(registered.exitCode, 0) << registered.err;
        privateBus = std::make_unique<PrivateBus>(dir / "bus");
        ASSERT_FALSE(privateBus->address().empty());
        env.set("DBUS_SESSION_BUS_ADDRESS", privateBus->address());
        QString ignored;
        QTextStream in(stdin), out(&ignored), err(&ignored);
        ASSERT_EQ(PimbletHost::runPimbletHost({"--register", PIMBLET_LIBRARY}, in, out, err), 0)
            << ignored.toStdString();
    }
    void TearDown() override {
        privateBus.reset();
        TranslationOverStore::TearDown();
    }

    // The page's current and next code of the token chosen by this name.
    QStringList pageCodes(const QString& displayName) {
        choose(displayName);
        QString input = QStringLiteral("tvAuth 0 \"alice\" 0\ngetPasscode\ntvNext\ngetNext\n");
        QString output, errors;
        QTextStream in(&input), out(&output), err(&errors);
        EXPECT_EQ(PimbletHost::runPimbletHost({"--page", QLatin1String(kPage)}, in, out, err), 0);
        EXPECT_TRUE(errors.isEmpty()) << errors.toStdString();
        return output.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    static QString answer(const char* method, const std::string& text) {
        return QString::fromLatin1(method) + " -> \"" + QString::fromStdString(text) + "\"";
    }

    std::unique_ptr<PrivateBus> privateBus;
};

TEST_F(StandardTokensThroughControl, ThePagesCodesAreOathtools) {
    StandardTokenCase totp;
    totp.hash = "SHA256";
    totp.digits = 8;
    totp.period = 60;
    totp.issuer = "Shop";
    totp.account = "alice";
    totp.secretHex = "3132333435363738393031323334353637383930313233343536373839303132";
    StandardTokenCase hotp;
    hotp.hotp = true;
    hotp.hash = "SHA512";
    hotp.digits = 8;
    hotp.counter = 7;
    hotp.issuer = "Bank";
    hotp.account = "bob";
    hotp.secretHex = "8f2a61c03b9e47d5a1f06e22c4b9d8730155aa9c3e7f1b2d6c4e8a0f9b3d5e7c1a2b3c4d";
    for (const std::string& link : otpauthLinks({totp, hotp})) importLinkToOnlyDevice(link);

    bool compared = false;
    for (int attempt = 0; attempt < kStraddleRetries && !compared; ++attempt) {
        const std::uint64_t before = secondsNow();
        const QStringList lines = pageCodes(QStringLiteral("Shop: alice"));
        const std::uint64_t after = secondsNow();
        if (before / totp.period != after / totp.period) continue;
        compared = true;
        EXPECT_EQ(lines, (QStringList{"tvAuth -> 1", answer("getPasscode", oathtoolCode(totp, before)), "tvNext -> 1",
                                      answer("getNext", oathtoolCode(totp, before + totp.period))}));
    }
    EXPECT_TRUE(compared) << "every request straddled a period's end";

    // The current code and the next: two requests, two counter values.
    const std::string first = oathtoolHotp(hotp);
    ++hotp.counter;
    const std::string second = oathtoolHotp(hotp);
    EXPECT_EQ(pageCodes(QStringLiteral("Bank: bob")),
              (QStringList{"tvAuth -> 1", answer("getPasscode", first), "tvNext -> 1", answer("getNext", second)}));
}

}  // namespace
}  // namespace zel::test
