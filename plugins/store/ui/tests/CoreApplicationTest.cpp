// A process whose application object is not a widget application cannot show dialogs, and
// cannot get a second application object: every prompt ends as cancelled instead.

#include "ui/PasswordOperations.h"
#include "ui/PluginUI.h"

#include <QCoreApplication>
#include <QDialog>

#include <gtest/gtest.h>

namespace {

using namespace ZEL::Store;

TEST(PluginUIWithoutWidgets, PromptsEndAsCancelled) {
    PluginUI ui;
    PasswordOperations ops(&ui);
    EXPECT_EQ(QCoreApplication::instance()->metaObject()->className(), std::string("QCoreApplication"));

    ops.askPassword();
    EXPECT_EQ(ui.dialogResult(), QDialog::Rejected);
    EXPECT_EQ(ui.password(), "");

    ops.askChangePassword(true);
    EXPECT_EQ(ui.dialogResult(), QDialog::Rejected);
    EXPECT_FALSE(ui.resetRequested());
    EXPECT_EQ(ui.password(), "");
    EXPECT_EQ(ui.oldPassword(), "");

    ops.showError("not shown");
    ops.showInfo("not shown");
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
