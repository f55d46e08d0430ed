#pragma once

// The system's own message dialog: an icon, a word-wrapped message and up to three buttons,
// with the system's titles, button texts, default buttons and accessible names. Every user
// interface of the system shows its messages with it.
//
// exec() answers 1 when the left or middle button was pressed, 0 for the right button, a
// closed window or Escape.

#include <QDialog>
#include <QString>

#include <memory>

namespace Ui {
class TokenMessageBox;
}

namespace ZEL::Tavolix {

// Icon kinds; any other value shows no icon.
inline constexpr int kMessageIconNone = 0;
inline constexpr int kMessageIconInformation = 1;
inline constexpr int kMessageIconWarning = 2;
inline constexpr int kMessageIconCritical = 3;
inline constexpr int kMessageIconQuestion = 4;

// Button sets (left, middle, right); any other value shows Yes, Ok and No.
inline constexpr int kMessageButtonsOkCancel = 0;
inline constexpr int kMessageButtonsYesNo = 1;
inline constexpr int kMessageButtonsRetryCancel = 2;
inline constexpr int kMessageButtonsOk = 3;
inline constexpr int kMessageButtonsClose = 4;

class TokenMessageBox : public QDialog {
    Q_OBJECT
public:
    // `defaultButton` is a standard-button code of the platform's message box: Ok and Close
    // make the middle button the default, Yes and Retry the left, No and Cancel the right;
    // any other code makes none the default.
    TokenMessageBox(int buttonSet, int defaultButton, const QString& text, int iconKind, QWidget* parent = nullptr,
                    Qt::WindowFlags flags = Qt::WindowFlags());
    ~TokenMessageBox() override;

private:
    void applyIcon(int iconKind);
    void applyButtonSet(int buttonSet);
    void applyDefaultButton(int defaultButton);

    std::unique_ptr<Ui::TokenMessageBox> m_form;
};

}  // namespace ZEL::Tavolix
