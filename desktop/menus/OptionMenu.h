#pragma once

// The options menu of the passcode and PIN windows. The entries that policies or the
// always-on-top preference govern are shown, hidden and checked again by refresh(), so each
// popup reflects the settings of that moment.

#include "translation/TranslationTokenInfo.h"

#include <QMenu>

class QAction;

namespace ZEL::Tavolix {

class OptionMenu : public QMenu {
    Q_OBJECT
public:
    explicit OptionMenu(QWidget* parent = nullptr);

    // "Change Token Name" shown exactly with a token and without the DisableChangeTokenName
    // policy, "Delete Token" exactly without DisableDeleteToken, "Always on Top" checked
    // exactly with the preference (a change emits onTopChanged).
    void refresh(TransTokenPtr token);
    // The "Next Code" check mark, set without emitting nextTokencodeChanged, and its state.
    void setNextCodeState(bool checked, bool enabled);

    QMenu* manageMenu() const { return m_manage; }

signals:
    void importTriggered();
    void renameTriggered();
    void deleteTriggered();
    void tokenInfo();
    void devicesTriggered();
    void onTopChanged(bool isOnTop);
    void nextTokencodeChanged(bool nextTokencode);
    void aboutTriggered();
    void helpTriggered();
    void closeTriggered();

private:
    QMenu* m_manage = nullptr;
    QAction* m_rename = nullptr;
    QAction* m_delete = nullptr;
    QAction* m_alwaysOnTop = nullptr;
    QAction* m_nextCode = nullptr;
};

}  // namespace ZEL::Tavolix
