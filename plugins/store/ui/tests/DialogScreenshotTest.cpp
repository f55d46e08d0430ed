// One screenshot of each password dialog, taken from the X server the test runs under
// (Xvfb), kept as a test artifact in the build folder.

#include "ui/ChangePwd.h"
#include "ui/DevicePwd.h"
#include "ui/PluginUI.h"
#include "WindowShot.h"

#include <QApplication>
#include <QDir>
#include <QtTest/QTest>

#include <gtest/gtest.h>

namespace {

using namespace ZEL::Store;

using zel::test::shoot;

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

int main(int argc, char** argv) { return zel::test::runScreenshotTests(argc, argv); }
