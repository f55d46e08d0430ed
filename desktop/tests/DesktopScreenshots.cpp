// Pictures of the desktop's pieces under a virtual X server, kept in the build folder: the
// options menu open, and the countdown box at 13 of 60 seconds and at 30 of 30.

#include "menus/OptionMenu.h"
#include "ui/tests/WindowShot.h"
#include "widgets/ProgressBox.h"

#include <QLabel>
#include <QVBoxLayout>

namespace {

using namespace ZEL::Tavolix;

TEST(DesktopScreenshots, OptionsMenuOpen) {
    OptionMenu menu;
    menu.setNextCodeState(false, true);
    menu.popup(QPoint(40, 40));
    zel::test::shoot(menu, "options-menu");
}

// The box in a small frame with the seconds it shows written under it.
void shootCountdown(int maximum, int seconds, const QString& name) {
    QWidget frame;
    auto* layout = new QVBoxLayout(&frame);
    auto* box = new ProgressBox(&frame);
    box->maximum = maximum;
    box->setValue(seconds);
    box->setFixedSize(box->sizeHint());
    layout->addWidget(box);
    layout->addWidget(new QLabel(QStringLiteral("%1 of %2 seconds").arg(seconds).arg(maximum), &frame));
    zel::test::shoot(frame, name);
}

TEST(DesktopScreenshots, CountdownAt13Of60) { shootCountdown(60, 13, "countdown-60-13"); }
TEST(DesktopScreenshots, CountdownAt30Of30) { shootCountdown(30, 30, "countdown-30-30"); }

}  // namespace

int main(int argc, char** argv) { return zel::test::runScreenshotTests(argc, argv); }
