// One screenshot of the message dialog for each button set, taken from the X server the test
// runs under (Xvfb), kept as a test artifact in the build folder.

#include "ui/TokenMessageBox.h"
#include "ui/tests/WindowShot.h"

#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using ZEL::Tavolix::TokenMessageBox;


using zel::test::shoot;

TEST(TokenMessageBoxScreenshots, EachButtonSet) {
    const struct {
        int set;
        int defaultCode;
        int icon;
        const char* text;
    } shots[] = {
        {0, QMessageBox::Ok, 2, "Do you want to delete the selected token?"},
        {1, QMessageBox::No, 4, "The token file was imported. Do you want to delete it?"},
        {2, QMessageBox::Cancel, 0,
         "Warning: By proceeding, all tokens on the selected device will be deleted and the device password will be "
         "reset."},
        {3, QMessageBox::Ok, 3, "The passcode could not be computed."},
        {4, QMessageBox::Close, 2, "You must have a token imported to run the application. Click Close to exit."},
        {9, QMessageBox::Yes, 1, "Every button of the form."},
    };
    for (const auto& s : shots) {
        SCOPED_TRACE(s.set);
        TokenMessageBox box(s.set, s.defaultCode, QString::fromUtf8(s.text), s.icon);
        shoot(box, QStringLiteral("TokenMessageBox-set%1").arg(s.set));
    }
}

}  // namespace

int main(int argc, char** argv) { return zel::test::runScreenshotTests(argc, argv); }
