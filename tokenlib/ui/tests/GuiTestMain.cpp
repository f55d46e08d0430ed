// The main of the widget tests: a widget application on the offscreen platform. Built with
// ZEL_GUI_TEST_LOCALE, it runs under that locale (LC_ALL), set before Qt reads it, for the
// tests of translated texts.

#include <QApplication>

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
#ifdef ZEL_GUI_TEST_LOCALE
    ::setenv("LC_ALL", ZEL_GUI_TEST_LOCALE, 1);
#endif
    QApplication application(argc, argv);
    return RUN_ALL_TESTS();
}
