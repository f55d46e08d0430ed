// The desktop's parts for standard HOTP and TOTP tokens that need no token library: what it
// reads of a token's record, how it tells a link or picture from a token file, the question
// asked before such tokens are stored, their rows in the Token Information dialog, and the
// token menu's filter over many tokens.

#include "FrameFixture.h"
#include "StandardTokenTest.h"

#include "dialogs/TokenInformation.h"
#include "harness/ModalDriver.h"
#include "instance/TavolixApplication.h"
#include "harness/Process.h"
#include "menus/TokenListMenu.h"
#include "standard/StandardImportConfirmation.h"
#include "standard/StandardTokenView.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTreeWidget>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace zel::test {
namespace {

using namespace ZEL::Tavolix;

// Builds token records in memory with standardToken() and checks what the desktop's functions,
// dialogs and menu make of them, mostly through visible text and object names. The fixture adds
// nothing to FrameTest; it only gives these tests their own suite name. The two constant parameter
// sets below feed the record, question and information tests, so one expected value can be
// followed from the parsed element to the dialog's row. Source detection works on real files
// written into the fixture's folder, and the menu test runs on sixty generated records.
class StandardTokens : public FrameTest {};

// One link serves as bare argument, QR content and line of a text file, so those cases differ only
// in what carries it.
constexpr const char* kLink = "otpauth://totp/Example:alice@example.com?secret=JBFHX9CSUMMI2IFV&issuer=Example";

// SHA256, 8 digits and 60 s keep clear of the usual SHA1, 6 digits and 30 s, so a reader that fell
// back to those values would fail the comparisons.
const StandardOtpParameters kTotp =
    standardOtp(StandardOtpKind::Totp, StandardOtpHash::Sha256, 8, 60, 0, "Example Bank", "alice@example.com");
// The counter is 2^64 - 1, the largest the field holds: a detour through a signed or
// floating-point number would change it. The empty issuer covers a label made of the account
// alone.
const StandardOtpParameters kHotp =
    standardOtp(StandardOtpKind::Hotp, StandardOtpHash::Sha512, 7, 30, 18446744073709551615ULL, "", "bob");

QString q(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

// A QR picture of `text` made by qrencode (a program of its own, not ours); the test fails
// when it is missing.
std::filesystem::path qrPicture(const std::filesystem::path& folder, const char* text) {
    const std::filesystem::path png = folder / "code.png";
    const ProcessResult made = runProcess({"/usr/bin/qrencode", "-o", png.string(), text});
    // A function that returns a value cannot use ASSERT, so the path comes back even after a
    // failure and the caller has to notice that no picture is there.
    EXPECT_EQ(made.exitCode, 0) << "qrencode (Debian package qrencode) must be installed";
    return png;
}

TEST_F(StandardTokens, StandardRecordsAreReadFromTheirElement) {
    const TransTokenPtr totp = standardToken("900000000001", kTotp);
    const TransTokenPtr hotp = standardToken("900000000002", kHotp);
    // An empty optional must stop the test here, since the next line dereferences it.
    ASSERT_TRUE(standardParameters(*totp).has_value());
    EXPECT_EQ(*standardParameters(*totp), kTotp);
    EXPECT_EQ(*standardParameters(*hotp), kHotp);
    EXPECT_TRUE(isStandardToken(*totp));
    EXPECT_FALSE(isCountingToken(*totp));
    EXPECT_TRUE(isCountingToken(*hotp));
    EXPECT_EQ(issuerAndAccount(*totp).issuer, "Example Bank");
    EXPECT_EQ(issuerAndAccount(*totp).account, "alice@example.com");
    EXPECT_EQ(issuerAndAccount(*hotp).issuer, "");
    EXPECT_EQ(standardSummary(kTotp), "TOTP, SHA256, 8 digits, 60 s");
    // The period is left out for HOTP although kHotp carries 30, because a counting token has no
    // time step.
    EXPECT_EQ(standardSummary(kHotp), "HOTP, SHA512, 7 digits");

    // The system's own token is neither, and one whose element is bad counts nothing.
    const TransTokenPtr own = frameToken("000100000001", "Own", QDate(2099, 1, 1));
    EXPECT_FALSE(isStandardToken(*own));
    EXPECT_FALSE(isCountingToken(*own));
    // Built by hand because standardToken() would write a well-formed element. The kind is
    // readable as HOTP, but the hash is not accepted, so the element yields no parameters at all
    // and the token does not count as a counting one.
    const TransTokenPtr broken = std::make_shared<TranslationTokenInfo>(
        "900000000003", QByteArray(), 0, QDate(), QDate(), 30, 6, false, QString(), QString(), QString(), QString(),
        "x", 1, 0, 0, "<StandardOtp><Kind>HOTP</Kind><Hash>MD5</Hash></StandardOtp>", QString());
    EXPECT_FALSE(standardParameters(*broken).has_value());
    EXPECT_FALSE(isCountingToken(*broken));
}

TEST_F(StandardTokens, LinksAndPicturesAreStandardSourcesAndTokenFilesAreNot) {
    const std::filesystem::path folder = dir.path();
    const std::filesystem::path png = qrPicture(folder, kLink);
    const std::filesystem::path jpeg = folder / "code.jpg";
    // The JPEG is made from the PNG; had qrencode failed, the null image would not save and the
    // test would stop here.
    ASSERT_TRUE(QImage(q(png)).save(q(jpeg), "JPEG"));
    const std::filesystem::path links = folder / "links.txt";
    // A byte order mark, an empty line and two spaces stand before the link, so detection must
    // skip all three to find it.
    std::ofstream(links) << "\xEF\xBB\xBF\n  " << kLink << "\n";
    const std::filesystem::path tokenFile = folder / "batch.tvtid";
    std::ofstream(tokenFile) << "<?xml version=\"1.0\"?><TKNBatch/>";
    // A picture named like a token file is still a picture: the first bytes decide.
    const std::filesystem::path disguised = folder / "picture.tvtid";
    std::filesystem::copy_file(png, disguised);

    // Text is judged by its scheme, whatever its case and leading spaces, and one slash is not
    // enough. A folder, an absent file and an empty string must give a plain false.
    const struct {
        QString source;
        bool standard;
    } table[] = {
        {QString::fromLatin1(kLink), true},
        {"  OTPAUTH-MIGRATION://offline?data=CgA%3D", true},
        {"otpauth:/missing-slash", false},
        {"https://provisioning.example/ctkip", false},
        {q(png), true},
        {q(jpeg), true},
        {q(links), true},
        {q(disguised), true},
        {q(tokenFile), false},
        {q(folder), false},
        {q(folder / "absent.png"), false},
        {"", false},
    };
    for (const auto& c : table) EXPECT_EQ(isStandardTokenSource(c.source), c.standard) << c.source.toStdString();
}

// A second start hands its argument to the running instance: a link goes as written, where a
// relative file name becomes a path from the starting folder.
TEST_F(StandardTokens, ALinkNamedToASecondStartReachesTheFirstAsWritten) {
    EXPECT_EQ(TavolixApplication::messageForArgument(QString::fromLatin1(kLink)), QString::fromLatin1(kLink));
    // The upper-case scheme shows that the link is passed on without being normalised.
    const QString migration = "OTPAUTH-MIGRATION://offline?data=CgA%3D";
    EXPECT_EQ(TavolixApplication::messageForArgument(migration), migration);
    // The running instance may have another working directory, so the bare name is resolved before
    // it is handed over: started in /home/a it becomes /home/a/code.png.
    EXPECT_EQ(TavolixApplication::messageForArgument("code.png"), QDir::current().absoluteFilePath("code.png"));
}

TEST_F(StandardTokens, TheQuestionBeforeStoringShowsEachIssuerAndAccountAsWritten) {
    // Markup would vanish into formatting if a view took it as rich text, and %1 would be replaced
    // if the text went through a later arg() call.
    const StandardOtpParameters marked =
        standardOtp(StandardOtpKind::Totp, StandardOtpHash::Sha1, 6, 30, 0, "<b>Evil</b>", "%1 & <i>x</i>");
    const QList<TransTokenPtr> tokens = {standardToken("900000000001", kTotp), standardToken("900000000002", kHotp),
                                         standardToken("900000000003", marked)};
    // The %2 in the device name checks the same for the question: filling in count and name one
    // after the other could mistake it for a place marker.
    StandardImportConfirmation dialog(tokens, "Software %2 Device", nullptr, Qt::Dialog);
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);
    EXPECT_EQ(child<QLabel>(dialog, "questionLabel")->text(), "Import these 3 tokens to Software %2 Device?");
    EXPECT_EQ(child<QLabel>(dialog, "questionLabel")->textFormat(), Qt::PlainText);
    QTreeWidget* list = dialog.tokenList();
    ASSERT_EQ(list->topLevelItemCount(), 3);
    const QStringList expected[] = {{"Example Bank", "alice@example.com", "TOTP, SHA256, 8 digits, 60 s"},
                                    {"", "bob", "HOTP, SHA512, 7 digits"},
                                    {"<b>Evil</b>", "%1 & <i>x</i>", "TOTP, SHA1, 6 digits, 30 s"}};
    for (int row = 0; row < 3; ++row)
        for (int column = 0; column < 3; ++column)
            EXPECT_EQ(list->topLevelItem(row)->text(column), expected[row][column]) << row << "," << column;
    // Pressing Enter therefore imports.
    EXPECT_TRUE(child<QPushButton>(dialog, "importButton")->isDefault());

    // Import accepts, Cancel refuses; nothing else answers.
    for (const auto& [button, result] :
         {std::pair{"importButton", int(QDialog::Accepted)}, std::pair{"cancelButton", int(QDialog::Rejected)}}) {
        StandardImportConfirmation asked(tokens, "Device", nullptr, Qt::Dialog);
        // Registered before exec(), which blocks until the dialog closes. The name is copied into
        // the capture because a lambda cannot portably capture a structured binding before C++20.
        whenModal<StandardImportConfirmation>(
            [name = button](StandardImportConfirmation* shown) { click(shown, name); });
        EXPECT_EQ(asked.exec(), result) << button;
    }
    StandardImportConfirmation one({tokens.first()}, "Device", nullptr, Qt::Dialog);
    EXPECT_EQ(child<QLabel>(one, "questionLabel")->text(), "Import this token to Device?");
}

TEST_F(StandardTokens, TokenInformationShowsAStandardTokensParameters) {
    struct Case {
        StandardOtpParameters parameters;
        QStringList rows;  // name:value of each standard row
    };
    // The last row depends on the kind: a period for TOTP, a counter for HOTP. "issuer:" expects
    // the row to be present with an empty value.
    const Case table[] = {
        {kTotp,
         {"issuer:Example Bank", "account:alice@example.com", "kind:TOTP", "hash:SHA256", "digits:8",
          "period:60 seconds"}},
        {kHotp, {"issuer:", "account:bob", "kind:HOTP", "hash:SHA512", "digits:7", "counter:18446744073709551615"}},
    };
    // The dialog of a token without standard rows is the yardstick for the height comparison in
    // the loop.
    TokenInformation own(frameToken("000123456789", "Own", QDate(2021, 5, 21)), {});
    for (const Case& c : table) {
        TokenInformation dialog(standardToken("900000000001", c.parameters), {});
        QStringList rows;
        for (const QString& row : c.rows) {
            // Only the part before the first colon names the widgets: "period:60 seconds" leads to
            // periodLabel and periodText.
            const QString name = row.section(':', 0, 0);
            auto* label = dialog.findChild<QLabel*>(name + "Label");
            auto* value = dialog.findChild<QLabel*>(name + "Text");
            ASSERT_NE(label, nullptr) << name.toStdString();
            ASSERT_NE(value, nullptr) << name.toStdString();
            EXPECT_EQ(value->textFormat(), Qt::PlainText);
            EXPECT_GT(value->y(), child<QLabel>(dialog, "deviceSerialText")->y());
            EXPECT_LT(value->y() + value->height(), child<QPushButton>(dialog, "okButton")->y())
                << "the rows stand above OK";
            rows << name + ":" + value->text();
        }
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(child<QLabel>(dialog, "tokenText")->text(),
                  standardOtpLabel(c.parameters.issuer, c.parameters.account));
        EXPECT_GT(dialog.height(), own.height()) << "the dialog grows by the rows";
        // Equal minimum and maximum mean the dialog stays fixed in size after it has grown.
        EXPECT_EQ(dialog.minimumSize(), dialog.maximumSize());
    }
    EXPECT_EQ(own.findChild<QLabel*>("issuerText"), nullptr) << "the system's own token has no such rows";
    EXPECT_EQ(own.size(), QSize(600, 340));
}

// Sixty tokens, a few of one issuer spread through them, one far beyond the first 25.
TransTokenMapPtr manyTokens() {
    auto map = std::make_shared<TransTokenMap>();
    for (int i = 1; i <= 60; ++i) {
        // Padding to eleven digits keeps serials equally long, so their text order is their number
        // order; 40 gives 900000000040, which the menu test looks up.
        const QString serial = QStringLiteral("9%1").arg(i, 11, 10, QLatin1Char('0'));
        // Number 3 lies within the first 25, 40 and 57 beyond them.
        const bool bank = i == 3 || i == 40 || i == 57;
        const StandardOtpParameters p =
            standardOtp(StandardOtpKind::Totp, StandardOtpHash::Sha1, 6, 30, 0,
                        bank ? "Harbour Bank" : QStringLiteral("Service %1").arg(i), QStringLiteral("user%1").arg(i));
        map->insert(serial, standardToken(serial, p));
    }
    return map;
}

// Reads every action of the menu, not just the token entries, so an exact comparison also proves
// that no other entry is left in it.
QStringList entryTexts(const TokenListMenu& menu) {
    QStringList texts;
    for (const QAction* action : menu.actions()) texts << action->text();
    return texts;
}

TEST_F(StandardTokens, TypingIntoTheTokenMenuFindsATokenAmongAllOfThem) {
    const TransTokenMapPtr tokens = manyTokens();
    TokenListMenu menu;
    menu.rebuild(tokens, tokens->first());
    ASSERT_NE(menu.filterField(), nullptr);
    EXPECT_FALSE(menu.filterField()->isHidden());
    // The current token is among those 25 and is left out, which makes 24.
    EXPECT_EQ(menu.tokenActions().size(), 24) << "without a filter the first 25 are considered";
    EXPECT_FALSE(entryTexts(menu).contains("Harbour Bank: user57"));

    // Typed into the menu in another case: the three of that issuer, the one past 25 among them.
    QTest::keyClicks(&menu, "hARBOUR b");
    EXPECT_EQ(menu.filterField()->text(), "hARBOUR b");
    EXPECT_EQ(entryTexts(menu), (QStringList{"Harbour Bank: user3", "Harbour Bank: user40", "Harbour Bank: user57"}));
    // The filter now reads "hARBOUR bank: user5" and runs across issuer and account; user5 itself
    // belongs to "Service 5" and does not match.
    QTest::keyClicks(&menu, "ank: user5");
    EXPECT_EQ(entryTexts(menu), QStringList{"Harbour Bank: user57"});
    // The spy has to exist before the trigger, or the signal would be missed.
    QSignalSpy chosen(&menu, &TokenListMenu::menuChanged);
    menu.tokenActions().first()->trigger();
    ASSERT_EQ(chosen.size(), 1);
    EXPECT_EQ(chosen.first().first().toString(), "Harbour Bank: user57");

    // Backspace takes the last letter back; a text nobody holds says so; Escape empties it.
    QTest::keyClick(&menu, Qt::Key_Backspace);
    EXPECT_EQ(menu.filterField()->text(), "hARBOUR bank: user");
    EXPECT_EQ(menu.tokenActions().size(), 3);
    QTest::keyClicks(&menu, "zz");
    EXPECT_TRUE(menu.tokenActions().isEmpty());
    // The one remaining action is the notice, disabled so that it cannot be chosen.
    ASSERT_EQ(menu.actions().size(), 1);
    EXPECT_FALSE(menu.actions().first()->isEnabled());
    QTest::keyClick(&menu, Qt::Key_Escape);
    EXPECT_EQ(menu.filterField()->text(), "");
    EXPECT_EQ(menu.tokenActions().size(), 24);

    // The current token is never listed, even when it matches; each opening starts afresh.
    menu.rebuild(tokens, tokens->value("900000000040"));
    // Three tokens match, but user40 is the current one, so two remain.
    menu.setFilterText("harbour");
    EXPECT_EQ(entryTexts(menu), (QStringList{"Harbour Bank: user3", "Harbour Bank: user57"}));
    // Emitted by hand in place of a real opening, as QMenu sends this signal just before it shows.
    emit menu.aboutToShow();
    EXPECT_EQ(menu.filterField()->text(), "");
    // A refresh keeps what was typed.
    menu.setFilterText("user60");
    // Unlike an opening, a rebuild must leave the filter alone and apply it to the new list, here
    // finding the sixtieth token.
    menu.rebuild(tokens, tokens->first());
    EXPECT_EQ(entryTexts(menu), QStringList{"Service 60: user60"});
}

}  // namespace
}  // namespace zel::test
