// Showing a message the desktop's way, under the offscreen platform: the box stays on top
// exactly when the `AlwaysOnTop` preference is set, is lifted once exactly when it is not,
// and its close control answers false whatever the button set. Both settings modes.

#include "ui/tests/MessageBoxProbe.h"

#include "engine/policy/SettingsStores.h"
#include "harness/EnvironmentGuard.h"
#include "harness/TempDir.h"
#include "ui/DesktopMessageBox.h"
#include "ui/DesktopPreferences.h"

#include <QDir>
#include <QMessageBox>
#include <QSettings>
#include <QWindow>

#include <gtest/gtest.h>

namespace {

using namespace ZEL::Tavolix;
using namespace zel::test;

class DesktopMessageBox : public testing::TestWithParam<bool> {
protected:
    void SetUp() override {
        env.set("ZEL_SETTINGS_ROOT", dir.path().string());
        m_oldDirectory = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir.path().string()));
        if (GetParam()) QSettings::setDefaultFormat(QSettings::IniFormat);
        setForegroundLiftObserver([this](QWindow* window) {
            lifts << window;
            // The hint was dropped again: the box is not left on top.
            liftedOnTop << (window != nullptr && window->flags().testFlag(Qt::WindowStaysOnTopHint));
        });
    }
    void TearDown() override {
        setForegroundLiftObserver({});
        QSettings::setDefaultFormat(QSettings::NativeFormat);
        QDir::setCurrent(m_oldDirectory);
    }

    // The file the preference went to, read behind the reader's back.
    QVariant storedOnTop() const {
        if (GetParam()) return preferencesUserStore()->value(QStringLiteral("Preferences/AlwaysOnTop"));
        return desktopUserStore()->value(QStringLiteral("AlwaysOnTop"));
    }

    TempDir dir;
    EnvironmentGuard env;
    QList<QWindow*> lifts;
    QList<bool> liftedOnTop;

private:
    QString m_oldDirectory;
};

TEST_P(DesktopMessageBox, OnTopExactlyWithThePreferenceLiftedExactlyWithout) {
    for (const bool onTop : {true, false}) {
        SCOPED_TRACE(onTop ? "always on top" : "not on top");
        writeAlwaysOnTop(onTop);
        EXPECT_EQ(storedOnTop().toInt(), onTop ? 1 : 0);
        lifts.clear();
        liftedOnTop.clear();
        bool flagged = !onTop;
        whenModal<TokenMessageBox>([&](TokenMessageBox* box) {
            flagged = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            pressMessageButton(box, "OK");
        });
        EXPECT_TRUE(showTokenMessageBox(nullptr, "text", kMessageIconInformation, kMessageButtonsOk, QMessageBox::Ok));
        EXPECT_EQ(flagged, onTop);
        EXPECT_EQ(lifts.size(), onTop ? 0 : 1);
        EXPECT_EQ(liftedOnTop, QList<bool>(lifts.size(), false));
    }
}

TEST_P(DesktopMessageBox, CloseControlAnswersFalseForEveryButtonSet) {
    for (const int set : {kMessageButtonsOkCancel, kMessageButtonsYesNo, kMessageButtonsRetryCancel, kMessageButtonsOk,
                          kMessageButtonsClose, 9}) {
        SCOPED_TRACE(set);
        whenModal<TokenMessageBox>([](TokenMessageBox* box) { box->close(); });
        EXPECT_FALSE(showTokenMessageBox(nullptr, "text", kMessageIconWarning, set, QMessageBox::Ok));
    }
}

// A box over a modal dialog is the active modal window itself, and is what is lifted.
TEST_P(DesktopMessageBox, LiftsTheBoxOverAModalDialog) {
    writeAlwaysOnTop(false);
    QDialog owner;
    QWindow* boxWindow = nullptr;
    whenModal<QDialog>([&](QDialog* dialog) {
        whenModal<TokenMessageBox>([&](TokenMessageBox* box) {
            boxWindow = box->windowHandle();
            pressMessageButton(box, "Cancel");
        });
        EXPECT_FALSE(showTokenMessageBox(dialog, "text", kMessageIconQuestion, kMessageButtonsOkCancel,
                                         QMessageBox::Cancel));
        dialog->accept();
    });
    owner.exec();
    ASSERT_EQ(lifts.size(), 1);
    EXPECT_EQ(lifts.first(), boxWindow);
    EXPECT_NE(boxWindow, nullptr);
}

TEST_P(DesktopMessageBox, TruthValuesOfThePreference) {
    const struct {
        QVariant stored;
        bool onTop;
    } cases[] = {{QVariant(), false}, {"", false}, {"0", false}, {"FALSE", false}, {"abc", true}, {2, true}, {1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored.toString().toStdString());
        if (c.stored.isValid()) writeDesktopPreference(kAlwaysOnTopKey, c.stored);
        EXPECT_EQ(readAlwaysOnTop(), c.onTop);
    }
}

INSTANTIATE_TEST_SUITE_P(BothModes, DesktopMessageBox, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Ini" : "Native"; });

}  // namespace
