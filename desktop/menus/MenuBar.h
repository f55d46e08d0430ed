#pragma once

// The start-up's hidden menu bar with About and Help.

#include <QWidget>

#include <memory>

class QMenuBar;

namespace ZEL::Tavolix {

class MenuBar : public QWidget {
    Q_OBJECT
public:
    explicit MenuBar(bool show);
    ~MenuBar() override;

    QMenuBar* bar() const { return m_bar.get(); }

signals:
    void aboutTriggered();
    void helpTriggered();

private:
    std::unique_ptr<QMenuBar> m_bar;  // parentless, as the bar of no window
};

}  // namespace ZEL::Tavolix
