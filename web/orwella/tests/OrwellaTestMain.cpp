// The main of orwella's tests: no application object of its own, since the library's start-up
// makes the QApplication; the offscreen platform for every dialog it shows.

#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return RUN_ALL_TESTS();
}
