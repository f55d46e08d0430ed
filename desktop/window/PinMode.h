#pragma once

// The small frameless window in which the user types the PIN of a token that needs one. It
// and the passcode window are never shown together: the PIN goes to the passcode window, which
// sends the user back here when the PIN has to be entered again.

#include <QPoint>
#include <QWidget>

#include <memory>

namespace Ui {
class PINMainWindow;
}

namespace ZEL::Tavolix {

class OptionMenu;
class PasscodeMode;

inline constexpr const char* kPinWindowSkin = ":/PeloraMainWindow/images/app_pin.png";

class PinMode : public QWidget {
    Q_OBJECT
public:
    PinMode(PasscodeMode* passcodeWindow, QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::FramelessWindowHint);
    ~PinMode() override;

    bool noTokens() const;
    bool isClosing() const { return closing; }

signals:
    void closeActionTriggered();

public slots:
    bool displayMainDialog(bool pendingImport);
    bool displayMainDialog() { return displayMainDialog(false); }
    void maximizeTriggeredByIcon(bool pendingImport);
    void maximizeTriggeredByIcon() { maximizeTriggeredByIcon(false); }

private slots:
    void alwaysOnTop(bool flag);
    void displayPINMode();
    void displayPasscodeMode();
    void on_minimizeButton_clicked();
    void on_closeButton_clicked();
    void on_enterButton_clicked();
    void createMenu();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void updateTokenNameWidgets();
    void setTokenTitle();
    [[nodiscard]] bool isAcceptablePin(const QString& pin) const;

    PasscodeMode* passcodeWindow;
    bool closing = false;
    OptionMenu* optionMenu = nullptr;
    QPoint position;
    bool dragging = false;

    std::unique_ptr<Ui::PINMainWindow> form;
};

}  // namespace ZEL::Tavolix
