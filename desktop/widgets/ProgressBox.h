#pragma once

// The passcode window's countdown: a row of twelve small squares that fade out from the left
// as the code ages. The window sets the maximum to the token's interval and feeds the seconds
// left with every code.

#include <QColor>
#include <QList>
#include <QPainterPath>
#include <QTimer>
#include <QWidget>

#include <memory>

namespace ZEL::Tavolix {

struct ProgressBoxItem {
    QColor colour;
    int x = 0;
    int y = 0;
    QPainterPath outline;
};

class ProgressBox : public QWidget {
    Q_OBJECT
public:
    static constexpr int kSegments = 12;

    explicit ProgressBox(QWidget* parent = nullptr);

    // Seconds of a full box (the token's interval); 0 counts as 12.
    int maximum = kSegments;

    void setValue(int seconds);
    int value() const { return m_value; }
    const QList<std::shared_ptr<ProgressBoxItem>>& items() const { return m_items; }
    QSize sizeHint() const override;

public slots:
    void setDarker();

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_value = 0;
    QList<std::shared_ptr<ProgressBoxItem>> m_items;
    QPainterPath m_outline;
    QTimer m_timer;  // never started
};

}  // namespace ZEL::Tavolix
