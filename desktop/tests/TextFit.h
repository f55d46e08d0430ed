#pragma once

// Whether every text of a window fits the place the form gives it, in the fonts the machine
// substitutes (DejaVu on Debian, from the setup script): a label's text within its contents
// (a word-wrapped one within its height), a button's text within the button.

#include <QFontDatabase>
#include <QLabel>
#include <QPushButton>
#include <QTextDocument>
#include <QWidget>

#include <gtest/gtest.h>

namespace zel::test {

// A button draws its text inside a frame and padding of a few pixels on each side.
inline constexpr int kButtonPadding = 8;

inline void expectFontsPresent() {
    const QStringList families = QFontDatabase::families();
    EXPECT_TRUE(families.contains(QStringLiteral("DejaVu Sans"))) << "the setup script installs the DejaVu fonts";
}

inline int labelTextWidth(const QLabel& label) {
    const bool rich = label.textFormat() == Qt::RichText ||
                      (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
    if (!rich) return label.fontMetrics().horizontalAdvance(label.text());
    QTextDocument document;
    document.setDefaultFont(label.font());
    document.setDocumentMargin(0);
    document.setHtml(label.text());
    return static_cast<int>(document.idealWidth() + 0.5);
}

inline void expectTextsFit(QWidget& root) {
    expectFontsPresent();
    root.ensurePolished();
    for (QLabel* label : root.findChildren<QLabel*>()) {
        if (label->text().isEmpty() || label->isHidden()) continue;
        // A dialog the window owns (the import's progress meter) is a window of its own, laid
        // out only when it shows; its own tests check it.
        if (label->window() != root.window()) continue;
        label->ensurePolished();
        const QRect room = label->contentsRect();
        const std::string name = label->objectName().toStdString();
        if (label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height()) << name;
        } else {
            EXPECT_LE(labelTextWidth(*label), room.width()) << name;
            EXPECT_LE(label->fontMetrics().height(), room.height()) << name;
        }
    }
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
        if (button->text().isEmpty() || button->isHidden()) continue;
        button->ensurePolished();
        const std::string name = button->objectName().toStdString();
        EXPECT_LE(button->fontMetrics().horizontalAdvance(button->text()) + 2 * kButtonPadding, button->width()) << name;
        EXPECT_LE(button->fontMetrics().height(), button->height()) << name;
    }
}

}  // namespace zel::test
