/*
 * Draws a row of small squares whose opacity shows how much of a time span is left. The
 * constructor lays the squares out once; setValue() then recolours them and asks for a repaint,
 * and paintEvent() draws whatever the shared item list holds. The tooltip reads the same clamped
 * value. Set maximum before calling setValue(), which clamps to it and divides it among the
 * squares.
 */
#include "widgets/ProgressBox.h"

#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>

namespace ZEL::Tavolix {
namespace {

const QColor kFresh(150, 196, 226);
constexpr int kOpaque = 255;
constexpr float kSpacing = 1.57f;
constexpr float kLeftMargin = 2.0f;

}  // namespace

ProgressBox::ProgressBox(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_StaticContents);
    setBackgroundRole(QPalette::Base);
    m_outline.addRect(QRect(QPoint(0, 0), QPoint(5, 5)));
    const QRect bounds = m_outline.boundingRect().toRect();
    for (int k = 0; k < kSegments; ++k) {
        auto item = std::make_shared<ProgressBoxItem>();
        item->colour = QColor(255, 255, 255, kOpaque);
        // The outline is 6 pixels wide, so squares start 9.42 pixels apart after the margin, cut
        // to whole pixels: 2, 11, 20 and so on to 105.
        item->x = static_cast<int>(static_cast<float>(k) * static_cast<float>(bounds.width()) * kSpacing + kLeftMargin);
        item->y = bounds.height();
        item->outline = m_outline;
        m_items.append(item);
        update();
    }
}

QSize ProgressBox::sizeHint() const {
    const std::shared_ptr<ProgressBoxItem>& last = m_items.last();
    const QRect bounds = m_outline.boundingRect().toRect();
    return {last->x + bounds.width() + 2, last->y + bounds.height() + 2};
}

void ProgressBox::setDarker() { setValue(0); }

void ProgressBox::setValue(int seconds) {
    m_value = std::max(0, std::min(seconds, maximum));
    if (maximum == 0) maximum = kSegments;
    // Below twelve seconds a full box would give a segment no whole second; there each
    // segment stands for one second, fully drawn.
    const int share = std::max(1, maximum / kSegments);
    // With a maximum of 60 a segment holds 5 seconds at 51 alpha each. A value of 33 fills the six
    // rightmost, gives the next 3 * 51 = 153 and leaves the other five clear.
    const int step = kOpaque / share;
    int remaining = m_value;
    for (int k = kSegments - 1; k >= 0; --k) {
        const int part = std::max(0, std::min(remaining, share));
        remaining -= part;
        QColor colour = kFresh;
        colour.setAlpha(step * part);
        m_items[k]->colour = colour;
    }
    update();
}

bool ProgressBox::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        const auto* help = static_cast<QHelpEvent*>(event);
        QToolTip::showText(help->globalPos(), tr("%1 Seconds remaining").arg(m_value, 0, 10, QLatin1Char(' ')));
    }
    return QWidget::event(event);
}

void ProgressBox::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QBrush(QColor(0, 0, 0, 0)), 1, Qt::SolidLine, Qt::FlatCap, Qt::RoundJoin));
    for (const std::shared_ptr<ProgressBoxItem>& item : m_items) {
        painter.translate(item->x, item->y);
        painter.setBrush(QBrush(item->colour, Qt::SolidPattern));
        painter.drawPath(item->outline);
        // Undone so that the next item's offset counts from the widget's corner again.
        painter.translate(-item->x, -item->y);
    }
}

}  // namespace ZEL::Tavolix
