// The busy window on the offscreen platform: its form, a title bar without buttons, and what
// complete(), a close request and Escape do to its visibility and result.

#include "ui/ProgressMeter.h"

#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using ZEL::Tavolix::ProgressMeter;

// Checks what the form sets up and what the constructor changes on top of it, without showing the
// meter.
TEST(ProgressMeterForm, BusyBarLabelAndTitleBarWithoutButtons) {
    // The extra flag proves that the constructor builds on the flags it was given instead of
    // replacing them.
    ProgressMeter meter(nullptr, Qt::WindowStaysOnTopHint);
    EXPECT_EQ(meter.objectName(), "ProgressMeterClass");
    EXPECT_EQ(meter.windowTitle(), "Zel Tavolix Token");
    EXPECT_EQ(meter.accessibleName(), "Zel Tavolix Token");
    EXPECT_EQ(meter.size(), QSize(520, 135));
    EXPECT_EQ(meter.windowModality(), Qt::WindowModal);
    const Qt::WindowFlags flags = meter.windowFlags();
    EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint)) << "the caller's flags stay";
    EXPECT_TRUE(flags.testFlag(Qt::CustomizeWindowHint));
    EXPECT_TRUE(flags.testFlag(Qt::WindowTitleHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowSystemMenuHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowContextHelpButtonHint));
    EXPECT_FALSE(flags.testFlag(Qt::WindowCloseButtonHint));

    auto* bar = meter.findChild<QProgressBar*>(QStringLiteral("progressBar"));
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->minimum(), 0);
    // A QProgressBar whose minimum and maximum are both 0 shows a busy indicator instead of a
    // percentage.
    EXPECT_EQ(bar->maximum(), 0) << "a busy indicator";
    EXPECT_EQ(bar->format(), QString());
    auto* label = meter.findChild<QLabel*>(QStringLiteral("label"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), "Importing Token...");
    EXPECT_EQ(label->accessibleName(), "Importing token");
    EXPECT_EQ(label->focusPolicy(), Qt::ClickFocus);
    meter.setLabelText(QStringLiteral("Getting next tokencode..."));
    EXPECT_EQ(label->text(), "Getting next tokencode...");
    // The constructor stores Accepted, so the result is 1 before the meter has ever been shown; a
    // plain QDialog starts at 0.
    EXPECT_EQ(meter.result(), 1);
}

TEST(ProgressMeterForm, TakesTheApplicationIcon) {
    QPixmap picture(16, 16);
    picture.fill(Qt::red);
    // Set before the meter is built, because its constructor reads the application icon once.
    QApplication::setWindowIcon(QIcon(picture));
    ProgressMeter meter;
    // QIcon has no equality operator, so the rendered pixels are compared.
    EXPECT_EQ(meter.windowIcon().pixmap(16, 16).toImage(), QApplication::windowIcon().pixmap(16, 16).toImage());
    // The icon belongs to the whole application and would otherwise carry over into later tests.
    QApplication::setWindowIcon(QIcon());
}

TEST(ProgressMeterEnds, CloseAndEscapeOnlyHideCompleteAnswersOne) {
    ProgressMeter meter;
    meter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
    // 5 is neither Accepted nor Rejected, so a close or Escape that stored a result of its own
    // would show.
    meter.setResult(5);
    meter.close();
    EXPECT_FALSE(meter.isVisible());
    EXPECT_EQ(meter.result(), 5) << "a close request leaves the result";

    meter.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&meter));
    QTest::keyClick(&meter, Qt::Key_Escape);
    EXPECT_FALSE(meter.isVisible());
    EXPECT_EQ(meter.result(), 5);

    // The result is still 5 here, so the 1 below can come only from complete().
    meter.show();
    meter.complete();
    EXPECT_FALSE(meter.isVisible());
    EXPECT_EQ(meter.result(), 1);
}

}  // namespace
