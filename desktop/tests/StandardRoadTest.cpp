// Standard HOTP and TOTP tokens through the whole desktop, over the real public API (linked
// in, as the desktop holds it) and the software-token store: a QR picture made by qrencode,
// named to the window as on the command line, is read by the library, asked about with its
// issuer and account, stored, and its code shown in the passcode window equals oathtool's for
// the tests' fixed time; an HOTP token pasted as a link gives oathtool's codes one press at a
// time and moves its counter only then; a duplicate and a bad link store nothing and say why;
// the token menu finds a token among many by a part of its name.
//
// Run with a folder as its first argument (under a virtual X server), it also keeps pictures
// of the question, the HOTP window and the filtered menu there.

#include "FrameFixture.h"
#include "ImportDriver.h"
#include "TranslationStoreFixture.h"

#include "harness/ModalDriver.h"
#include "harness/Process.h"
#include "import/SuperHeroImport.h"
#include "kelbin32/Kelbin32.h"
#include "menus/TokenListMenu.h"
#include "standard/StandardImportConfirmation.h"
#include "standard/StandardTokenView.h"
#include "startup/StartupLook.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"
#include "window/PinMode.h"
#include "window/WindowFrame.h"

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

constexpr const char* kBase32 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";
// Long enough that a window polling an HOTP token once a second would have asked again.
constexpr int kQuietMs = 2500;

QString& shotFolder() {
    static QString folder;
    return folder;
}

// Saves what the X server shows of the widget, when the program keeps pictures.
void keepPicture(QWidget& widget, const QString& name) {
    if (shotFolder().isEmpty()) return;
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&widget));
    const QImage rendered = widget.grab().toImage().convertToFormat(QImage::Format_RGB32);
    QImage shot;
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shot = widget.screen()->grabWindow(widget.winId()).toImage().convertToFormat(QImage::Format_RGB32);
        return shot.size() == rendered.size() && shot == rendered;
    }));
    EXPECT_TRUE(shot.save(shotFolder() + "/" + name + ".png")) << name.toStdString();
}

// A random secret of `characters` base32 characters (a multiple of 8: whole bytes, no padding).
QString randomSecret(int characters) {
    std::random_device seed;
    std::mt19937 draw(seed());
    std::uniform_int_distribution<int> pick(0, 31);
    QString secret;
    for (int i = 0; i < characters; ++i) secret += QLatin1Char(kBase32[pick(draw)]);
    return secret;
}

// oathtool's code (Debian package oathtool; the test fails without it).
QString oathtool(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv{"/usr/bin/oathtool"};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    const ProcessResult result = runProcess(argv);
    EXPECT_EQ(result.exitCode, 0) << "oathtool (Debian package oathtool) must be installed: " << result.err;
    return QString::fromStdString(result.out).trimmed();
}

class StandardRoad : public TranslationOverStore {
protected:
    void SetUp() override {
        TranslationOverStore::SetUp();
        // The tests' time provider tells every token's time, standard tokens included, as the
        // API's choice (a link names no provider of its own).
        ASSERT_EQ(OpenTokenService(&m_handle), 1);
        ASSERT_EQ(SetTimeProvider(m_handle, TRANSLATION_TIME_GUID), 1);
    }
    void TearDown() override {
        pinWindow.reset();
        window.reset();
        if (m_handle != 0) static_cast<void>(CloseTokenService(m_handle));
        TranslationOverStore::TearDown();
    }

    void openWindow() {
        window = std::make_unique<PasscodeProbe>(nullptr, Qt::Window | Qt::FramelessWindowHint);
        pinWindow = std::make_unique<PinMode>(window.get(), nullptr, Qt::Window | Qt::FramelessWindowHint);
    }

    // A QR picture of the link made by qrencode (Debian package qrencode; the test fails
    // without it).
    std::filesystem::path qrPicture(const QString& link, const char* name) {
        const std::filesystem::path png = dir.path() / name;
        const ProcessResult made = runProcess({"/usr/bin/qrencode", "-o", png.string(), link.toStdString()});
        EXPECT_EQ(made.exitCode, 0) << "qrencode (Debian package qrencode) must be installed: " << made.err;
        return png;
    }

    static TransTokenMapPtr stored() { return getTranslationLayerAccessor(kInProcessModel)->getTokens(); }

    QLineEdit* codeField() const { return child<QLineEdit>(*window, "passcodeText"); }
    bool showsCode(const QString& code) const {
        return QTest::qWaitFor([&] { return codeField()->text() == spacedCode(code); }, kWaitMs);
    }
    bool currentIs(const QString& label) const {
        return QTest::qWaitFor(
            [&] { return window->currentTokenInfo() && window->currentTokenInfo()->displayName() == label; }, kWaitMs);
    }

    std::unique_ptr<PasscodeProbe> window;
    std::unique_ptr<PinMode> pinWindow;

private:
    INT m_handle = 0;
};

// Answers each question before standard tokens are stored: keeps its rows, pictures the first
// one, and presses Import (or Cancel).
class Questions {
public:
    explicit Questions(bool import = true, QString picture = QString())
        : m_answerer([this, import, picture](StandardImportConfirmation* dialog) {
              QStringList rows;
              QTreeWidget* list = dialog->tokenList();
              for (int row = 0; row < list->topLevelItemCount(); ++row) {
                  QStringList columns;
                  for (int column = 0; column < list->columnCount(); ++column)
                      columns << list->topLevelItem(row)->text(column);
                  rows << columns.join(" | ");
              }
              asked << rows;
              questions << dialog->findChild<QLabel*>("questionLabel")->text();
              if (asked.size() == 1 && !picture.isEmpty()) keepPicture(*dialog, picture);
              click(dialog, import ? "importButton" : "cancelButton");
          }) {}

    QList<QStringList> asked;
    QStringList questions;

private:
    ModalAnswerer<StandardImportConfirmation> m_answerer;
};

TEST_F(StandardRoad, AQrPictureNamedToTheWindowShowsOathtoolsTotpCode) {
    const QString secret = randomSecret(32);
    const QString link = "otpauth://totp/Harbour%20Bank:carol%40example.com?secret=" + secret +
                         "&issuer=Harbour%20Bank&algorithm=SHA256&digits=8&period=60";
    const std::filesystem::path png = qrPicture(link, "harbour.png");
    Script script;
    Driver driver(script);
    Questions questions(true, "dialog-standard-import-question");

    openWindow();
    // As the start-up does with the file named on its command line.
    window->queueImport(q(png));
    ASSERT_TRUE(pinWindow->displayMainDialog(true));
    ASSERT_TRUE(currentIs("Harbour Bank: carol@example.com"));
    const QString expected = oathtool({"--totp=sha256", "-b", "-d", "8", "-s", "60",
                                       "--now=@" + std::to_string(TRANSLATION_TIME_SECONDS), secret.toStdString()});
    ASSERT_EQ(expected.size(), 8);
    EXPECT_TRUE(showsCode(expected)) << codeField()->text().toStdString() << " != " << expected.toStdString();

    ASSERT_EQ(questions.asked.size(), 1) << "asked once, before storing";
    EXPECT_EQ(questions.asked.first(), QStringList{"Harbour Bank | carol@example.com | TOTP, SHA256, 8 digits, 60 s"});
    ASSERT_EQ(script.boxes.size(), 1) << script.boxes.join("|").toStdString();
    EXPECT_TRUE(script.boxes.first().startsWith("Token Harbour Bank: carol@example.com successfully imported to "))
        << script.boxes.first().toStdString();
    EXPECT_TRUE(QFileInfo::exists(q(png))) << "a picture is the user's: it stays";
    const TransTokenMapPtr tokens = stored();
    ASSERT_EQ(tokens->size(), 1);
    const std::optional<StandardOtpParameters> parameters = standardParameters(*tokens->first());
    ASSERT_TRUE(parameters.has_value());
    EXPECT_EQ(parameters->period, 60u);
    EXPECT_TRUE(window->codeTimer.isMarkedRunning()) << "a TOTP code follows the clock";
}

TEST_F(StandardRoad, AnHotpTokenPastedAsALinkGivesOathtoolsCodesOnlyWhenAsked) {
    const QString secret = randomSecret(40);
    const QString link = "otpauth://hotp/Quarry%20VPN:dave?secret=" + secret.toLower() + "&counter=5&digits=7";
    Script script;
    Driver driver(script);
    Questions questions;
    openWindow();
    window->show();
    window->importSource(link);
    ASSERT_TRUE(currentIs("Quarry VPN: dave"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isImportBusy(); }, kWaitMs));
    auto* next = child<QPushButton>(*window, "nextCodeButton");
    EXPECT_TRUE(next->isVisible());
    EXPECT_FALSE(child<QPushButton>(*window, "pinButton")->isVisible());
    EXPECT_FALSE(window->codeTimer.isMarkedRunning()) << "no code is asked each second";
    EXPECT_TRUE(codeField()->text().isEmpty()) << codeField()->text().toStdString();

    const auto hotp = [&](int counter) {
        return oathtool({"--hotp", "-b", "-d", "7", "-c", std::to_string(counter), secret.toStdString()});
    };
    // The counter as a session of its own lists it from the store.
    const auto counterStored = [&]() -> std::uint64_t {
        const QByteArray serial = window->currentTokenInfo()->serialNumber().toLatin1();
        INT session = 0;
        EXPECT_EQ(OpenTokenService(&session), 1);
        auto record = std::make_unique<tagTOKENEXTENDEDINFO>();
        const BOOL read = GetTokenExtendedInfo(session, serial.constData(), record.get());
        static_cast<void>(CloseTokenService(session));
        EXPECT_EQ(read, 1);
        const std::optional<StandardOtpParameters> p = readStandardOtpElement(
            QString::fromUtf8(record->extendedAttributes,
                              qsizetype(strnlen(record->extendedAttributes, sizeof record->extendedAttributes))));
        EXPECT_TRUE(p.has_value());
        return p ? p->counter : 0;
    };
    EXPECT_EQ(counterStored(), 5u);
    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_TRUE(showsCode(hotp(5))) << codeField()->text().toStdString();
    QTest::qWait(kQuietMs);
    EXPECT_TRUE(showsCode(hotp(5))) << "the code stays until the user asks again";
    EXPECT_EQ(counterStored(), 6u) << "one press, one counter value";
    QTest::mouseClick(next, Qt::LeftButton);
    ASSERT_TRUE(showsCode(hotp(6))) << codeField()->text().toStdString();
    keepPicture(*window, "window-hotp-next-code");
    QTest::qWait(kQuietMs);
    EXPECT_EQ(counterStored(), 7u);
    EXPECT_EQ(questions.asked.size(), 1);
}

TEST_F(StandardRoad, ADuplicateAndABadLinkStoreNothingAndSayWhy) {
    const QString link = "otpauth://totp/Mill:erin?secret=" + randomSecret(32) + "&issuer=Mill";
    Script script;
    Driver driver(script);
    Questions questions;
    openWindow();
    window->show();
    const auto importAndWait = [&](const QString& source) {
        window->importSource(source);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isImportBusy(); }, kWaitMs));
    };
    importAndWait(link);
    ASSERT_EQ(stored()->size(), 1);
    ASSERT_EQ(script.boxes.size(), 1);

    importAndWait(link);
    EXPECT_EQ(questions.asked.size(), 2) << "the question comes before the library looks for duplicates";
    ASSERT_EQ(script.boxes.size(), 2);
    EXPECT_TRUE(script.boxes.at(1).contains("already", Qt::CaseInsensitive)) << script.boxes.at(1).toStdString();
    EXPECT_EQ(stored()->size(), 1);

    importAndWait("otpauth://totp/Mill:frank?secret=NOT-BASE32!&issuer=Mill");
    EXPECT_EQ(questions.asked.size(), 2) << "a link the library refuses asks nothing";
    ASSERT_EQ(script.boxes.size(), 3);
    EXPECT_FALSE(script.boxes.at(2).isEmpty());
    EXPECT_NE(script.boxes.at(2), "Token import failed. Invalid token. Contact your administrator.")
        << "the library's own words name what is wrong";
    EXPECT_EQ(stored()->size(), 1);
}

TEST_F(StandardRoad, TheTokenMenuFindsOneOfManyByPartOfItsName) {
    QList<StoredToken> own;
    for (int i = 1; i <= 30; ++i)
        own << labelled(QStringLiteral("0003%1").arg(i, 8, 10, QLatin1Char('0')), QStringLiteral("Service %1").arg(i));
    store(own);
    Script script;
    Driver driver(script);
    Questions questions;
    openWindow();
    window->show();
    window->importSource("otpauth://totp/Harbour%20Bank:carol?secret=" + randomSecret(32) + "&issuer=Harbour%20Bank");
    ASSERT_TRUE(currentIs("Harbour Bank: carol"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->isImportBusy(); }, kWaitMs));
    // The first own token is current; the standard one sorts after the thirty.
    window->setCurrentToken(window->tokenList()->first());
    TokenListMenu* menu = window->tokenMenu();
    EXPECT_FALSE(menu->tokenActions().isEmpty());
    bool listed = false;
    for (QAction* action : menu->tokenActions()) listed = listed || action->text() == "Harbour Bank: carol";
    EXPECT_FALSE(listed) << "beyond the first 25";
    menu->popup(window->mapToGlobal(QPoint(12, 30)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(menu));
    QTest::keyClicks(menu, "harb");
    ASSERT_EQ(menu->tokenActions().size(), 1);
    EXPECT_EQ(menu->tokenActions().first()->text(), "Harbour Bank: carol");
    keepPicture(*menu, "menu-token-filter");
    menu->tokenActions().first()->trigger();
    ASSERT_TRUE(currentIs("Harbour Bank: carol"));
}

}  // namespace
}  // namespace zel::test

// Without arguments a test on the offscreen platform; with a folder, the pictures are kept
// there (run under a virtual X server, dressed as the application dresses itself).
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    const bool pictures = argc >= 2;
    if (!pictures) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication application(argc, argv);
    if (pictures) {
        zel::test::shotFolder() = QString::fromLocal8Bit(argv[1]);
        QDir().mkpath(zel::test::shotFolder());
        ZEL::Tavolix::applyApplicationLook(application);
    }
    return RUN_ALL_TESTS();
}
