// Pictures of the import's windows under a virtual X server, kept in the build folder: the
// Import Token dialog's three pages with and without tokens, the file password dialog, the
// confirmation, the progress meter and the question about a server's unknown authority.

#include "harness/Process.h"
#include "harness/TempDir.h"
#include "import/ImportConfirmation.h"
#include "import/InstallToken.h"
#include "import/ServerCertificateCheck.h"
#include "import/TokenFilePassword.h"
#include "ui/DesktopMessageBox.h"
#include "ui/ProgressMeter.h"
#include "ui/TokenMessageBox.h"
#include "startup/StartupLook.h"
#include "WindowShot.h"

#include <QFile>
#include <QMessageBox>
#include <QStackedWidget>

namespace {

using namespace ZEL::Tavolix;

TEST(ImportScreenshots, ImportTokenPages) {
    for (bool hasTokens : {false, true}) {
        for (int page :
             {InstallToken::kDefaultPage, InstallToken::kFilePage, InstallToken::kWebPage, InstallToken::kLinkPage}) {
            InstallToken dialog(nullptr, hasTokens, {});
            dialog.findChild<QStackedWidget*>("pagesWidget")->setCurrentIndex(page);
            zel::test::shoot(dialog, QStringLiteral("import-token-page%1-%2").arg(page).arg(hasTokens ? "tokens" : "empty"));
        }
    }
}

TEST(ImportScreenshots, FilePassword) {
    TokenFilePassword dialog(QStringLiteral("/home/user/Documents/batch.tvtid"), nullptr, {});
    zel::test::shoot(dialog, "file-password");
}

TEST(ImportScreenshots, Confirmation) {
    ImportConfirmation dialog(QStringLiteral("000123456789"), QStringLiteral("Local Hard Drive (Zel)"), nullptr, {});
    zel::test::shoot(dialog, "import-confirmation");
}

TEST(ImportScreenshots, ProgressMeter) {
    ProgressMeter meter(nullptr, {});
    meter.setLabelText(QObject::tr("Importing token from web..."));
    zel::test::shoot(meter, "progress-meter");
}

TEST(ImportScreenshots, UnknownAuthorityQuestion) {
    zel::test::TempDir dir;
    const std::string key = (dir.path() / "key.pem").string();
    const std::string cert = (dir.path() / "cert.pem").string();
    const auto made = zel::test::runProcess({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                             "-out", cert, "-days", "30", "-subj", "/CN=ctkip.example.com/O=Example"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    QFile pem(QString::fromStdString(cert));
    ASSERT_TRUE(pem.open(QIODevice::ReadOnly));
    OSService::ServerCertificate certificate;
    certificate.host = "ctkip.example.com";
    certificate.subject = "CN = ctkip.example.com, O = Example";
    certificate.issuer = "CN = ctkip.example.com, O = Example";
    certificate.pem = pem.readAll().toStdString();
    TokenMessageBox box(kMessageButtonsYesNo, QMessageBox::No, describeServerCertificate(certificate),
                        kMessageIconQuestion, nullptr);
    zel::test::shoot(box, "unknown-authority-question");
}

}  // namespace

// Dressed as the application dresses itself at start-up: its style sheet, style and icon.
int main(int argc, char** argv) {
    return zel::test::runScreenshotTests(argc, argv, &ZEL::Tavolix::applyApplicationLook);
}
