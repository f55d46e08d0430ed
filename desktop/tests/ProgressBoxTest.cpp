// The countdown box read back from its own picture: where the twelve segments lie, how opaque
// each is drawn for a maximum and a number of seconds, and its tool tip.

#include "widgets/ProgressBox.h"

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QToolTip>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>

namespace {

using ZEL::Tavolix::ProgressBox;

constexpr std::array<int, 12> kPositions = {2, 11, 20, 30, 39, 49, 58, 67, 77, 86, 96, 105};
const QColor kFresh(150, 196, 226);

// The colour a segment of this alpha shows over the box's background.
QColor over(const QColor& base, int alpha) {
    const auto mix = [&](int c, int b) { return (c * alpha + b * (255 - alpha) + 127) / 255; };
    return QColor(mix(kFresh.red(), base.red()), mix(kFresh.green(), base.green()), mix(kFresh.blue(), base.blue()));
}

bool near(const QColor& a, const QColor& b) {
    return std::abs(a.red() - b.red()) <= 2 && std::abs(a.green() - b.green()) <= 2 && std::abs(a.blue() - b.blue()) <= 2;
}

// The colour at the middle of segment k in the widget's picture.
QColor probe(const QImage& picture, int k, qreal ratio) {
    return picture.pixelColor(int((kPositions[k] + 3) * ratio), int((6 + 3) * ratio));
}

TEST(ProgressBox, SegmentPositionsAndAFreshBoxIsOpaqueWhite) {
    ProgressBox box;
    ASSERT_EQ(box.items().size(), 12);
    for (int k = 0; k < 12; ++k) {
        EXPECT_EQ(box.items()[k]->x, kPositions[k]) << k;
        EXPECT_EQ(box.items()[k]->y, 6) << k;
        EXPECT_EQ(box.items()[k]->outline.boundingRect(), QRectF(0, 0, 6, 6));
    }
    EXPECT_EQ(box.maximum, 12);
    box.resize(box.sizeHint());
    const QImage picture = box.grab().toImage();
    for (int k = 0; k < 12; ++k) EXPECT_EQ(probe(picture, k, box.devicePixelRatioF()), QColor(Qt::white)) << k;
}

// Alphas by segment, left to right, worked out by hand from the rule: seconds handed out from
// the right, maximum / 12 seconds to a segment (one second below twelve), 255 / share alpha
// for each second a segment holds.
TEST(ProgressBox, AlphasForEachMaximumAndSeconds) {
    using Row = std::array<int, 12>;
    const struct {
        int maximum;
        int seconds;
        Row alphas;
    } cases[] = {
        {60, 13, {0, 0, 0, 0, 0, 0, 0, 0, 0, 153, 255, 255}},
        {60, 0, {}},
        {60, 70, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {60, -3, {}},
        {30, 13, {0, 0, 0, 0, 0, 127, 254, 254, 254, 254, 254, 254}},
        {30, 0, {}},
        {30, 70, {254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254, 254}},
        {30, -3, {}},
        {12, 13, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {12, 0, {}},
        {12, 70, {255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255, 255}},
        {12, -3, {}},
        {5, 13, {0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255}},
        {5, 0, {}},
        {5, 70, {0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255, 255}},
        {5, -3, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.maximum << "/" << c.seconds);
        ProgressBox box;
        box.resize(box.sizeHint());
        box.maximum = c.maximum;
        box.setValue(c.seconds);
        const QImage picture = box.grab().toImage();
        // What shows behind the segments: the picture's corner, left of the first segment.
        const QColor base = picture.pixelColor(0, 0);
        for (int k = 0; k < 12; ++k) {
            EXPECT_EQ(box.items()[k]->colour.alpha(), c.alphas[k]) << "segment " << k;
            const QColor seen = probe(picture, k, box.devicePixelRatioF());
            EXPECT_TRUE(near(seen, over(base, c.alphas[k])))
                << "segment " << k << " shows " << seen.name().toStdString() << " for alpha " << c.alphas[k];
        }
    }
}

TEST(ProgressBox, DarkerAndZeroClearEverySegment) {
    ProgressBox box;
    box.maximum = 60;
    box.setValue(60);
    box.setDarker();
    for (const auto& item : box.items()) EXPECT_EQ(item->colour.alpha(), 0);
    box.setValue(45);
    box.setValue(0);
    for (const auto& item : box.items()) EXPECT_EQ(item->colour.alpha(), 0);
}

TEST(ProgressBox, AMaximumOfZeroCountsAsTwelve) {
    ProgressBox box;
    box.maximum = 0;
    box.setValue(5);
    EXPECT_EQ(box.maximum, 12);
    EXPECT_EQ(box.value(), 0) << "the seconds were held to the maximum before it became 12";
}

TEST(ProgressBox, ToolTipShowsTheSecondsHeldToTheMaximum) {
    ProgressBox box;
    box.resize(box.sizeHint());
    box.show();
    box.maximum = 60;
    box.setValue(70);
    QHelpEvent help(QEvent::ToolTip, QPoint(3, 3), box.mapToGlobal(QPoint(3, 3)));
    QApplication::sendEvent(&box, &help);
    EXPECT_EQ(QToolTip::text(), "60 Seconds remaining");
    box.setValue(13);
    QApplication::sendEvent(&box, &help);
    EXPECT_EQ(QToolTip::text(), "13 Seconds remaining");
    QToolTip::hideText();
}

}  // namespace
