/*
 * Builds a parentless menu bar with an untitled menu for About and a Help menu, and forwards their
 * actions as this widget's own signals.
 */
#include "menus/MenuBar.h"

#include <QMenuBar>

namespace ZEL::Tavolix {

MenuBar::MenuBar(bool show) : m_bar(std::make_unique<QMenuBar>()) {
    QMenu* untitled = m_bar->addMenu(QString());
    connect(untitled->addAction(tr("About")), &QAction::triggered, this, &MenuBar::aboutTriggered);
    QMenu* help = m_bar->addMenu(tr("Help"));
    connect(help->addAction(tr("Tavolix Help")), &QAction::triggered, this, &MenuBar::helpTriggered);
    if (show) m_bar->show();
}

MenuBar::~MenuBar() = default;

}  // namespace ZEL::Tavolix
