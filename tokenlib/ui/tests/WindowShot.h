#pragma once

// Screenshots of dialogs taken from the X server a test runs under (Xvfb), kept as test
// artifacts in the build folder.

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QSet>
#include <QString>
#include <QtTest/QTest>

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>

namespace zel::test {

// Shows the dialog (or any window), waits for the server's picture of it to match what it
// drew, checks that it is not blank, saves it as folder/name.png and closes it.
inline void shootDialog(QWidget& dialog, const QString& folder, const QString& name) {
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
    const QString path = folder + "/" + name + ".png";
    EXPECT_TRUE(shot.save(path)) << path.toStdString();
    dialog.close();
}

// The folder a screenshot program saves its pictures in: its first argument.
inline QString& screenshotFolder() {
    static QString folder;
    return folder;
}

inline void shoot(QWidget& dialog, const QString& name) { shootDialog(dialog, screenshotFolder(), name); }

// The main of a screenshot program, run as PROGRAM SCREENSHOT_FOLDER under an X server.
// `look` dresses the application as its users see it (style sheet, style, icon) before any
// window is made.
inline int runScreenshotTests(int argc, char** argv, const std::function<void(QApplication&)>& look = {}) {
    testing::InitGoogleTest(&argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: %s SCREENSHOT_FOLDER\n", argv[0]);
        return 2;
    }
    screenshotFolder() = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(screenshotFolder());
    QApplication app(argc, argv);
    if (look) look(app);
    return RUN_ALL_TESTS();
}

}  // namespace zel::test
