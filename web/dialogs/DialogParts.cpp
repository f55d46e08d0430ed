#include "dialogs/DialogParts.h"

#include "ui/TokenMessageBox.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSpacerItem>

namespace ZEL::Tavolix {

ButtonRow makeButtonRow(QWidget* dialog, bool withCancel) {
    ButtonRow row;
    row.row = new QWidget(dialog);
    row.row->setObjectName(QStringLiteral("layoutWidget"));
    auto* layout = new QHBoxLayout(row.row);
    layout->setObjectName(QStringLiteral("hboxLayout"));
    layout->setSpacing(6);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    row.ok = new QPushButton(row.row);
    row.ok->setObjectName(QStringLiteral("okButton"));
    layout->addWidget(row.ok);
    if (withCancel) {
        row.cancel = new QPushButton(row.row);
        row.cancel->setObjectName(QStringLiteral("cancelButton"));
        layout->addWidget(row.cancel);
    }
    return row;
}

QFont formFont() {
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(8);
    font.setWeight(QFont::Normal);
    return font;
}

void setButtonText(QPushButton* button, const QString& text) {
    button->setText(text);
    button->setAccessibleName(text + QStringLiteral(" button"));
}

QLabel* makeHelpLink(QWidget* dialog, const char* objectName) {
    auto* link = new QLabel(dialog);
    link->setObjectName(QString::fromLatin1(objectName));
    link->setTextFormat(Qt::RichText);
    link->setFocusPolicy(Qt::WheelFocus);
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    link->setOpenExternalLinks(false);
    link->setStyleSheet(QStringLiteral("font: 8.25px \"Verdana\";"));
    return link;
}

void showCriticalMessage(QWidget* parent, const QString& text) {
    TokenMessageBox box(kMessageButtonsOk, QMessageBox::Ok, text, kMessageIconCritical, parent);
    static_cast<void>(box.exec());
}

}  // namespace ZEL::Tavolix
