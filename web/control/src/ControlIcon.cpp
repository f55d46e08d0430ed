/*
 * Paints the icon afresh on each call, shield first and key on top; the coordinates are fixed for
 * a 32 by 32 canvas, so changing kIconSize alone would crop or pad the drawing, not scale it.
 */
#include "ControlIcon.h"

#include <QPainter>
#include <QPainterPath>

namespace ZEL::Tavolix::Pimblet {

namespace {

constexpr int kIconSize = 32;
const QColor kShieldColour(0x1f, 0x4e, 0x8c);
const QColor kKeyColour(0xf2, 0xc1, 0x2e);

}  // namespace

QPixmap controlIcon() {
    QPixmap pixmap(kIconSize, kIconSize);
    // A new pixmap's pixels are undefined until filled.
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);

    QPainterPath shield;
    shield.moveTo(16, 2);
    shield.lineTo(29, 7);
    // The two curves mirror each other about x = 16: 29 pairs with 3, 23 with 9.
    shield.cubicTo(29, 19, 23, 26, 16, 30);
    shield.cubicTo(9, 26, 3, 19, 3, 7);
    shield.closeSubpath();
    painter.fillPath(shield, kShieldColour);

    painter.setPen(QPen(kKeyColour, 2.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(QPointF(12, 13), 4, 4);
    painter.drawLine(QPointF(15, 16), QPointF(23, 24));
    painter.drawLine(QPointF(20, 21), QPointF(22, 19));
    painter.drawLine(QPointF(22, 23), QPointF(24, 21));
    return pixmap;
}

}  // namespace ZEL::Tavolix::Pimblet
