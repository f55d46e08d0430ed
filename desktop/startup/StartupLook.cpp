/*
 * Gives a QApplication its style sheet, style and window icon, and paints the splash picture. The
 * images come from Qt resource paths, so the resources have to be registered before either is
 * done. The picture sets its own font and colour and takes nothing from the style sheet.
 */
#include "startup/StartupLook.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFont>
#include <QIcon>
#include <QPainter>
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
constexpr const char* kSplashImage = ":/PeloraMainWindow/Resources/Untitled.png";
// The name stands right of the logo (which takes the left third), in the house teal.
constexpr int kSplashNameLeft = 136;
constexpr int kSplashNamePointSize = 17;
const QColor kSplashNameColour(36, 91, 109);

}  // namespace

// QPushButton and QMenu have rules in both parts; these set different properties, so Qt merges
// them and neither part overrides the other.
QString applicationStyleSheet() { return QString::fromLatin1(kDialogRules) + QString::fromLatin1(kFontRules); }

void applyApplicationLook(QApplication& application) {
    application.setStyleSheet(applicationStyleSheet());
    // Qt keeps the style sheet set above in force over the new base style. If the factory returns
    // null, the current style stays.
    if (QStyle* style = QStyleFactory::create(QString::fromLatin1(kStyleName))) QApplication::setStyle(style);
    QIcon icon(QString::fromLatin1(kWindowIcon));
    icon.addFile(QString::fromLatin1(kSmallWindowIcon), QSize(kSmallIconSide, kSmallIconSide));
    QApplication::setWindowIcon(icon);
}

QPixmap splashPicture() {
    QPixmap picture(QString::fromLatin1(kSplashImage));
    // A null pixmap cannot be painted on; the caller gets it back without the name.
    if (picture.isNull()) return picture;
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::TextAntialiasing);
    QFont font(QStringLiteral("Verdana"));
    font.setPointSize(kSplashNamePointSize);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(kSplashNameColour);
    // The point size serves as the right margin in pixels: a picture 400 wide leaves 400 - 136 -
    // 17 = 247 for the name, which wraps within it.
    const QRect area(kSplashNameLeft, 0, picture.width() - kSplashNameLeft - kSplashNamePointSize, picture.height());
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextWordWrap,
                     QCoreApplication::translate("StartTavolix", "Zel Tavolix Token"));
    return picture;
}

}  // namespace ZEL::Tavolix
