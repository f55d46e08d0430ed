// CT-KIP imports through the desktop's orchestrator, over the real public API and store, from
// the independently written CT-KIP server over HTTPS: the token arrives and is named in the
// confirmation, its code is the one of the key the server issued; a server whose authority is
// unknown is put to the user before anything is sent, accepted for that exchange or refused;
// a serial the device already holds ends the import with its box; the window stays live meanwhile.

#include "TranslationStoreFixture.h"

#include "DemoStore.h"
#include "OracleCtkipServer.h"
#include "StoreCodeOracle.h"
#include "harness/ModalDriver.h"
#include "harness/Process.h"
#include "import/ImportConfirmation.h"
#include "import/SuperHeroImport.h"
#include "kelbin32/Kelbin32.h"
#include "osservice/ProcessOSServiceFactory.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"
#include "MessageBoxProbe.h"

#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTimer>

#include <string>

#include <ctime>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

class DesktopCtkip : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        m_settings = OSService::processHttpSettings();
        const TransDeviceListPtr devices = getTranslationLayerAccessor(kInProcessModel)->getDevices();
        ASSERT_TRUE(devices);
        for (const TransDevicePtr& d : *devices)
            if (d->GetGuid() == QUuid::fromString(QLatin1String(Demo::kStoreDeviceId)))
                storeSerial = d->serialNumber().toStdString();
        ASSERT_FALSE(storeSerial.empty());
    }
    void TearDown() override {
        OSService::setProcessHttpSettings(m_settings);
        TranslationOverStore::TearDown();
    }
    void trust(const OracleCtkipServer& server) {
        QSettings machine = libraryMachine();
        machine.setValue("ProvisioningCAFile", QString::fromStdString(server.authorityFile()));
        machine.sync();
    }
    std::unique_ptr<OracleCtkipServer> server(const std::vector<std::string>& options = {}) {
        return std::make_unique<OracleCtkipServer>(options, OracleCtkipServer::Transport::Https, storeSerial);
    }
    static QString serialOf(const QSignalSpy& spy) {
        const auto token = spy.at(0).at(0).value<TransTokenPtr>();
        return token ? token->serialNumber() : QString();
    }
    // Runs one CT-KIP import to its end; every message box answered with `answer`.
    struct Run {
        QStringList boxes;
        QStringList confirmed;
        TransTokenPtr token;
        bool completed = false;
    };
    Run import(const std::string& url, const QString& answer = "OK") {
        Run run;
        ModalAnswerer<TokenMessageBox> boxes([&](TokenMessageBox* box) {
            run.boxes << messageText(box);
            const QStringList shown = shownButtons(box);
            pressMessageButton(box, shown.contains(answer) ? answer : shown.last());
        });
        ModalAnswerer<ImportConfirmation> confirmations([&](ImportConfirmation* dialog) {
            run.confirmed << dialog->findChild<QLabel*>("importConfirmLabel")->text();
            click(dialog, "okButton");
        });
        SuperHeroImport orchestrator(nullptr, true);
        QSignalSpy complete(&orchestrator, &SuperHeroImport::complete);
        orchestrator.importCtkip(QString::fromStdString(url), QStringLiteral("activation-1"));
        run.completed = QTest::qWaitFor([&] { return complete.count() > 0; }, kWaitMs);
        if (run.completed) run.token = complete.at(0).at(0).value<TransTokenPtr>();
        return run;
    }
    // The store's current code of a token, by the public API at the present time.
    static QString currentCode(const QString& serial, int interval, int digits, const std::string& key) {
        INT handle = 0;
        EXPECT_TRUE(OpenTokenService(&handle));
        QString code;
        for (int attempt = 0; attempt < 3 && code.isEmpty(); ++attempt) {
            char passcode[KELBIN32_CODE_BUFFER] = {};
            char tokencode[KELBIN32_CODE_BUFFER] = {};
            INT seconds = 0;
            const std::time_t before = std::time(nullptr);
            EXPECT_TRUE(GetCurrentCode(handle, serial.toLatin1().constData(), "", &seconds, passcode, tokencode));
            const std::time_t after = std::time(nullptr);
            if (before / interval != after / interval) continue;
            EXPECT_EQ(QString::fromLatin1(tokencode),
                      storeCodeOracleForKey(serial, interval, digits, key, after).current);
            code = QString::fromLatin1(tokencode);
        }
        EXPECT_TRUE(CloseTokenService(handle));
        return code;
    }

    std::string storeSerial;

private:
    OSService::HttpTransportSettings m_settings;
};

TEST_F(DesktopCtkip, TheTokenArrivesNamedWithTheCodesOfItsKey) {
    const auto oracle = server();
    trust(*oracle);
    const Run run = import(oracle->url());
    ASSERT_TRUE(run.completed);
    ASSERT_TRUE(run.token) << run.boxes.join("|").toStdString();
    EXPECT_TRUE(run.boxes.isEmpty()) << run.boxes.join("|").toStdString();
    ASSERT_EQ(oracle->issuedTokens().size(), 1u);
    const QJsonObject issued = oracle->issuedTokens()[0];
    EXPECT_EQ(run.token->serialNumber(), issued.value("serial").toString());
    ASSERT_EQ(run.confirmed.size(), 1);
    EXPECT_TRUE(run.confirmed[0].startsWith("Token named " + run.token->displayName() + " successfully imported to "))
        << run.confirmed[0].toStdString();
    EXPECT_FALSE(currentCode(run.token->serialNumber(), run.token->interval(), run.token->digits(), oracle->tokenKey())
                     .isEmpty());
    EXPECT_EQ(oracle->clientFaults(), "");
}

// The fingerprint the user is shown, as openssl reads it from the server's certificate.
QString opensslFingerprint(const std::string& certificate) {
    const ProcessResult r = runProcess({"openssl", "x509", "-in", certificate, "-noout", "-fingerprint", "-sha256"});
    const QString line = QString::fromStdString(r.out).trimmed();
    return line.mid(line.indexOf('=') + 1);
}

TEST_F(DesktopCtkip, AnUnknownAuthorityIsAskedBeforeAnythingIsSent) {
    const auto oracle = server();
    // Refused: the import ends with the server error's box and the server heard nothing.
    const Run refused = import(oracle->url(), "No");
    ASSERT_TRUE(refused.completed);
    EXPECT_FALSE(refused.token);
    ASSERT_EQ(refused.boxes.size(), 2) << refused.boxes.join("|").toStdString();
    EXPECT_TRUE(refused.boxes[0].contains(opensslFingerprint(oracle->certificateFile()))) << refused.boxes[0].toStdString();
    EXPECT_TRUE(refused.boxes[0].contains("localhost"));
    EXPECT_EQ(refused.boxes[1], "Error communicating with server. Token import failed.");
    EXPECT_EQ(oracle->requests(), 0) << "nothing reaches a server the user refused";

    // Accepted: for that exchange, and the token arrives.
    const Run accepted = import(oracle->url(), "Yes");
    ASSERT_TRUE(accepted.completed);
    ASSERT_TRUE(accepted.token) << accepted.boxes.join("|").toStdString();
    EXPECT_EQ(accepted.boxes.size(), 1);
    EXPECT_EQ(oracle->requests(), 2);

    // The acceptance does not outlive its exchange: the next import asks again.
    const Run again = import(oracle->url(), "No");
    EXPECT_EQ(again.boxes.size(), 2);
    EXPECT_FALSE(again.token);
}

TEST_F(DesktopCtkip, AReissuedSerialStillEndsTheImport) {
    const auto oracle = server({"--behaviour", "reissue"});
    trust(*oracle);
    const Run first = import(oracle->url());
    ASSERT_TRUE(first.token) << first.boxes.join("|").toStdString();
    // The store refuses a second token of one serial; the main window still hears the end.
    const Run second = import(oracle->url());
    ASSERT_TRUE(second.completed) << "the main window must hear of it, or it never reloads";
    EXPECT_FALSE(second.token);
    EXPECT_TRUE(second.confirmed.isEmpty());
    EXPECT_EQ(second.boxes, QStringList{"Token import failed. Duplicate token."});
}

// The library's errors from real causes, each with its box; a Retry is answered Cancel.
TEST_F(DesktopCtkip, FailuresShowTheirCodesBox) {
    const struct {
        const char* name;
        std::vector<std::string> options;
        bool bound;  // the server's tokens name the store's device
        const char* box;
    } cases[] = {
        {"server gone silent", {"--behaviour", "drop"}, true, "Error communicating with server. Token import failed."},
        {"reply without AuthData", {"--behaviour", "no-authdata"}, true,
         "Token import failed. Verify that the information entered is correct or contact your administrator."},
        {"activation code refused", {"--activation-code", "the-right-one"}, true,
         "Token import failed. Cannot open file."},
        {"token expires today", {"--expiry-days", "0"}, true,
         "Token import failed. Expired token.  Contact your administrator."},
        {"token for another device", {}, false,
         "Token not intended for this device. Token import failed. Contact your administrator."},
    };
    for (const auto& c : cases) {
        const auto oracle = c.bound ? server(c.options)
                                    : std::make_unique<OracleCtkipServer>(c.options, OracleCtkipServer::Transport::Https);
        trust(*oracle);
        const Run run = import(oracle->url(), "Cancel");
        ASSERT_TRUE(run.completed) << c.name;
        EXPECT_FALSE(run.token) << c.name;
        EXPECT_EQ(run.boxes, QStringList{c.box}) << c.name;
    }
}

TEST_F(DesktopCtkip, TheWindowStaysLiveWhileTheServerThinks) {
    // A GUI thread blocked on the server would show one gap as long as the server's delay; any
    // shorter gap is the machine's own load (a sanitizer build among parallel tests), which the
    // bound leaves room for.
    constexpr qint64 kServerDelayMs = 3000;
    constexpr qint64 kLongestGapMs = 2000;
    const auto oracle = server({"--delay", std::to_string(kServerDelayMs / 1000)});
    trust(*oracle);
    QElapsedTimer clock;
    qint64 longestGap = 0;
    qint64 last = 0;
    QTimer ticker;
    ticker.setInterval(10);
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
    });
    clock.start();
    ticker.start();
    const Run run = import(oracle->url());
    ticker.stop();
    ASSERT_TRUE(run.token) << run.boxes.join("|").toStdString();
    EXPECT_GE(clock.elapsed(), kServerDelayMs) << "the server did wait";
    // The GUI thread kept handling its timer: no gap near the server's delay.
    EXPECT_LT(longestGap, kLongestGapMs);
}

}  // namespace
}  // namespace zel::test
