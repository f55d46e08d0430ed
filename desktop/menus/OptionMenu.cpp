/*
 * Builds the options menu once, in the constructor, and turns each chosen entry into a signal; the
 * work behind an entry is left to whoever listens. Plain entries forward their triggered signal
 * and the two check entries their toggled one, so a check mark changed by the program reports like
 * a click unless signals are blocked. Policies and the always-on-top preference are read at
 * construction and again in refresh(), which has to run before a popup for the entries to be
 * current.
 */
#include "menus/OptionMenu.h"

#include "engine/policy/Settings.h"
#include "resources/DesktopResources.h"
#include "ui/DesktopPreferences.h"

#include <QCoreApplication>

namespace ZEL::Tavolix {
namespace {

QString text(const char* source) { return QCoreApplication::translate("OptionMenu", source); }

// The application's style sheet styles menus, and a styled menu draws a toggle's indicator
// only when it is on: an unchecked "Always on Top" or "Next Code" would look like a plain
// entry. Both states get their box.
constexpr const char* kToggleIndicators =
    "QMenu::item{padding: 3px 20px 3px 24px;}"
    "QMenu::indicator{width: 13px; height: 13px; left: 5px;}"
    "QMenu::indicator:non-exclusive:unchecked{image: url(:/PeloraMainWindow/images/check_off.png);}"
    "QMenu::indicator:non-exclusive:checked{image: url(:/PeloraMainWindow/images/check_on.png);}";

}  // namespace

OptionMenu::OptionMenu(QWidget* parent) : QMenu(parent) {
    // The pictures are registered before the style sheet that names their resource paths is
    // applied.
    ensureDesktopResources();
    setStyleSheet(QString::fromLatin1(kToggleIndicators));
    connect(addAction(text("Import Token")), &QAction::triggered, this, &OptionMenu::importTriggered);

    m_manage = new QMenu(text("Manage Token"), this);
    // The submenu is a window of its own and takes no flags from its parent, so it carries the
    // stay-on-top hint itself.
    m_manage->setWindowFlags(m_manage->windowFlags() | Qt::WindowStaysOnTopHint);
    addMenu(m_manage);
    m_rename = m_manage->addAction(text("Change Token Name"));
    connect(m_rename, &QAction::triggered, this, &OptionMenu::renameTriggered);
    m_delete = m_manage->addAction(text("Delete Token"));
    m_delete->setVisible(!policyDisableDeleteToken());
    connect(m_delete, &QAction::triggered, this, &OptionMenu::deleteTriggered);
    connect(m_manage->addAction(text("Token Information...")), &QAction::triggered, this, &OptionMenu::tokenInfo);

    connect(addAction(text("Token Storage Devices")), &QAction::triggered, this, &OptionMenu::devicesTriggered);
    addSeparator();

    m_alwaysOnTop = addAction(text("Always on Top"));
    m_alwaysOnTop->setCheckable(true);
    // Set before the connection below, so the initial state emits no onTopChanged.
    m_alwaysOnTop->setChecked(readAlwaysOnTop());
    connect(m_alwaysOnTop, &QAction::toggled, this, &OptionMenu::onTopChanged);
    m_nextCode = addAction(text("Next Code"));
    m_nextCode->setCheckable(true);
    m_nextCode->setChecked(false);
    connect(m_nextCode, &QAction::toggled, this, &OptionMenu::nextTokencodeChanged);
    addSeparator();

    connect(addAction(text("About...")), &QAction::triggered, this, &OptionMenu::aboutTriggered);
    connect(addAction(text("Help")), &QAction::triggered, this, &OptionMenu::helpTriggered);
    connect(addAction(text("Close")), &QAction::triggered, this, &OptionMenu::closeTriggered);
}

void OptionMenu::refresh(TransTokenPtr token) {
    m_rename->setVisible(token != nullptr && !policyDisableChangeTokenName());
    m_alwaysOnTop->setChecked(readAlwaysOnTop());
    m_delete->setVisible(!policyDisableDeleteToken());
}

void OptionMenu::setNextCodeState(bool checked, bool enabled) {
    {
        // The blocker ends with this scope: only the check mark changes silently, and setEnabled()
        // below signals as usual.
        const QSignalBlocker quiet(m_nextCode);
        m_nextCode->setChecked(checked);
    }
    m_nextCode->setEnabled(enabled);
}

}  // namespace ZEL::Tavolix
