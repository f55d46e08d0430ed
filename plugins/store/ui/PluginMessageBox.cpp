#include "ui/PluginMessageBox.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QPushButton>

namespace ZEL::Store {
namespace {

QString translated(const char* text) { return QCoreApplication::translate("TokenMessageBox", text); }

QMessageBox::Icon iconOf(int kind) {
    switch (kind) {
    case kIconInformation: return QMessageBox::Information;
    case kIconWarning: return QMessageBox::Warning;
    case kIconCritical: return QMessageBox::Critical;
    case kIconQuestion: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
    }
}

struct ButtonTexts {
    const char* left;    // null: hidden
    const char* middle;
    const char* right;
};

ButtonTexts buttonsOf(int set) {
    switch (set) {
    case kButtonsOkCancel: return {"OK", nullptr, "Cancel"};
    case kButtonsYesNo: return {"Yes", nullptr, "No"};
    case kButtonsRetryCancel: return {"Retry", nullptr, "Cancel"};
    case kButtonsOk: return {nullptr, "OK", nullptr};
    case kButtonsClose: return {nullptr, "Close", nullptr};
    default: return {"Yes", "Ok", "No"};
    }
}

}  // namespace

bool showTokenMessageBox(QWidget* parent, const QString& text, int iconKind, int buttonSet, int defaultButton) {
    QMessageBox box(parent);
    box.setWindowModality(Qt::ApplicationModal);
    box.setWindowTitle(translated("Zel Tavolix Software Token"));
    box.setText(text);
    box.setAccessibleName(text);
    box.setIcon(iconOf(iconKind));

    const ButtonTexts texts = buttonsOf(buttonSet);
    auto add = [&box](const char* label, QMessageBox::ButtonRole role) -> QPushButton* {
        if (label == nullptr) return nullptr;
        QPushButton* button = box.addButton(translated(label), role);
        button->setAccessibleName(button->text());
        return button;
    };
    QPushButton* left = add(texts.left, QMessageBox::AcceptRole);
    QPushButton* middle = add(texts.middle, QMessageBox::AcceptRole);
    QPushButton* right = add(texts.right, QMessageBox::RejectRole);

    QPushButton* chosen = nullptr;
    switch (defaultButton) {
    case QMessageBox::Ok:
    case QMessageBox::Close: chosen = middle; break;
    case QMessageBox::Yes:
    case QMessageBox::Retry: chosen = left; break;
    case QMessageBox::No:
    case QMessageBox::Cancel: chosen = right; break;
    default: break;
    }
    if (chosen != nullptr) box.setDefaultButton(chosen);
    if (right != nullptr) box.setEscapeButton(right);

    box.exec();
    const QAbstractButton* clicked = box.clickedButton();
    return clicked != nullptr && (clicked == left || clicked == middle);
}

}  // namespace ZEL::Store
