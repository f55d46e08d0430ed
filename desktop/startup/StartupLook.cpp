#include "startup/StartupLook.h"

#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

namespace ZEL::Tavolix {
namespace {

constexpr const char* kDialogRules =
    "QDialog{background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 rgb(237,244,220), stop:1 rgb(253,253,224));}"
    "QPushButton{background-color: rgb(212, 229, 217);}"
    "QPushButton:hover{background-color: rgb(179, 208, 228);}"
    "QPushButton:pressed{background-color: rgb(212, 229, 217);}"
    "QMenu{selection-background-color: blue; background-color: rgb(253, 253,224); border: 1px solid gray;}"
    "QMenu::separator{height: 1px; background: lightgray; margin-left: 5px; margin-right: 5px;}";
constexpr const char* kFontRules =
    "QLabel, QPushButton, QMenu, QComboBox{font: 8pt \"Verdana\";}"
    "QListWidget, QTreeWidget, QLineEdit, QTextEdit{font: 8pt \"Tahoma\";}";

constexpr const char* kStyleName = "Fusion";
constexpr const char* kWindowIcon = ":/Logo/images/Zel_brick.png";
constexpr const char* kSmallWindowIcon = ":/Logo/Resources/Zelbrick_32x32.png";
constexpr int kSmallIconSide = 32;

}  // namespace

QString applicationStyleSheet() { return QString::fromLatin1(kDialogRules) + QString::fromLatin1(kFontRules); }

void applyApplicationLook(QApplication& application) {
    application.setStyleSheet(applicationStyleSheet());
    if (QStyle* style = QStyleFactory::create(QString::fromLatin1(kStyleName))) QApplication::setStyle(style);
    QIcon icon(QString::fromLatin1(kWindowIcon));
    icon.addFile(QString::fromLatin1(kSmallWindowIcon), QSize(kSmallIconSide, kSmallIconSide));
    QApplication::setWindowIcon(icon);
}

}  // namespace ZEL::Tavolix
