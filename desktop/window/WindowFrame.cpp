/*
 * Computes window placement, code spacing and text cutting as plain results, and gives a window a
 * picture as background and mask. Nothing is kept here between calls: savedPlacement() asks for
 * the stored pair each time and leaves moving the window to its caller.
 */
#include "window/WindowFrame.h"

#include "settings/DesktopSettings.h"

#include <QBitmap>
#include <QBrush>
#include <QGuiApplication>
#include <QPalette>
#include <QPixmap>
#include <QRegion>
#include <QScreen>
#include <QWidget>

namespace ZEL::Tavolix {
namespace {

constexpr int kGroupedCodeShort = 6;
constexpr int kGroupedCodeLong = 8;
constexpr const char* kEllipsis = "...";
constexpr int kEllipsisLength = 3;

QRect primaryScreenRect() {
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen != nullptr ? screen->geometry() : QRect();
}

}  // namespace

int frameExtraHeight(const QWidget& window) { return window.frameGeometry().height() - window.geometry().height(); }

SavedPlacement savedPlacement(const QWidget& window) {
    const int x = readLastXPosition();
    const int y = readLastYPosition();
    const QRect primary = primaryScreenRect();
    // QRect::right() is left + width - 1, so on a screen 1920 wide starting at 0 an x of 1919
    // already counts as off. Without a screen the rectangle is null, its right() is -1, and every
    // pair leads to centring.
    const bool offScreen = x < 0 || x >= primary.right() || y < 0 || y >= primary.bottom();
    if (offScreen || (x == 0 && y == 0)) {
        // QRect::center() is the integer half of the sums of the edge coordinates.
        return {primary.center() - window.rect().center(), true};
    }
    return {QPoint(x + kFrameOffsetX, y + kFrameOffsetY - frameExtraHeight(window)), false};
}

QString spacedCode(const QString& code) {
    QString shown = code;
    if (code.size() == kGroupedCodeShort) {
        // Inserted before the blanks go in front, which would shift the index: "123456" becomes
        // "123 456" and only then gets its two leading blanks.
        shown.insert(kGroupedCodeShort / 2, QLatin1Char(' '));
        shown.prepend(QLatin1String("  "));
    } else if (code.size() == kGroupedCodeLong) {
        shown.insert(kGroupedCodeLong / 2, QLatin1Char(' '));
    }
    return shown;
}

QString elideText(const QString& text, int max) {
    if (text.size() <= max) return text;
    // The lower bound of 0 matters: left() with a negative count returns the whole text.
    return text.left(std::max(0, max - kEllipsisLength)) + QLatin1String(kEllipsis);
}

void applyWindowSkin(QWidget* window, const QImage& image) {
    window->setAutoFillBackground(true);
    QPalette palette = window->palette();
    QBrush brush(Qt::transparent);
    brush.setTextureImage(image);
    palette.setBrush(QPalette::All, window->backgroundRole(), brush);
    window->setPalette(palette);
    window->resize(image.size());
    window->setMask(QBitmap::fromImage(image.createHeuristicMask(true)));
}

}  // namespace ZEL::Tavolix
