#pragma once

// Whether a fixed-size form shows all of its texts: every label, button and group title
// needs no more room than it was given, in whatever font the platform fell back to.

#include <QAbstractButton>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QWidget>

#include <gtest/gtest.h>

namespace zel::test {

inline void expectNoClippedText(QWidget* form) {
    form->show();
    for (QLayout* layout : form->findChildren<QLayout*>()) layout->activate();
    for (QLabel* label : form->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(form) || label->text().isEmpty()) continue;
        SCOPED_TRACE(label->objectName().toStdString() + ": " + label->text().toStdString());
        if (label->wordWrap()) {
            EXPECT_LE(label->heightForWidth(label->width()), label->height());
        } else {
            EXPECT_LE(label->minimumSizeHint().width(), label->width());
            EXPECT_LE(label->minimumSizeHint().height(), label->height());
        }
    }
    for (QAbstractButton* button : form->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(form)) continue;
        SCOPED_TRACE(button->objectName().toStdString() + ": " + button->text().toStdString());
        EXPECT_LE(button->sizeHint().width(), button->width());
        EXPECT_LE(button->sizeHint().height(), button->height());
    }
    for (QGroupBox* group : form->findChildren<QGroupBox*>()) {
        SCOPED_TRACE(group->objectName().toStdString());
        EXPECT_LE(group->fontMetrics().horizontalAdvance(group->title()) + 16, group->width());
    }
    form->hide();
}

}  // namespace zel::test
