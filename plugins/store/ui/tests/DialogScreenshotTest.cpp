// One screenshot of each password dialog, taken from the X server the test runs under
// (Xvfb), kept as a test artifact in the build folder.

#include "ui/ChangePwd.h"
#include "ui/DevicePwd.h"
#include "ui/PluginUI.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using namespace ZEL::Store;

QString screenshotFolder;

void shoot(QDialog& dialog, const QString& name) {
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    QImage shot;
    // The server may expose the window before its first paint arrives: take the picture
    // once the dialog's own rendering shows up in it.
    const QImage rendered = dialog.grab().toImage();
    ASSERT_TRUE(QTest::qWaitFor([&] {
        shot = dialog.screen()->grabWindow(dialog.winId()).toImage();
        return !shot.isNull() && shot.size() == rendered.size() &&
               shot.convertToFormat(QImage::Format_RGB32) == rendered.convertToFormat(QImage::Format_RGB32);
    }));
    EXPECT_EQ(shot.size(), dialog.size() * dialog.devicePixelRatio());
    QSet<QRgb> colours;
    for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4) colours.insert(shot.pixel(x, y));
    EXPECT_GT(colours.size(), 10) << "a blank picture";
    const QString path = screenshotFolder + "/" + name + ".png";
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    dialog.close();
}

TEST(DialogScreenshots, DevicePwd) {
    PluginUI ui;  // the application's style and style sheet
    DevicePwd dialog(nullptr, Qt::WindowStaysOnTopHint);
    shoot(dialog, "DevicePwd");
}

TEST(DialogScreenshots, ChangePwd) {
    PluginUI ui;
    ChangePwd dialog(true);
    shoot(dialog, "ChangePwd");
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        fprintf(stderr, "usage: %s SCREENSHOT_FOLDER\n", argv[0]);
        return 2;
    }
    screenshotFolder = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(screenshotFolder);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
