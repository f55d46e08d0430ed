#pragma once

// The control's own windows: the about box and the (empty) property page, each shown modally
// over the application's active window. Nothing shows when the host runs no Qt application.

#include <QDialog>

namespace ZEL::Tavolix::Pimblet {

class AboutBox : public QDialog {
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);
};

class PropertyPage : public QDialog {
    Q_OBJECT
public:
    explicit PropertyPage(QWidget* parent = nullptr);
};

void showAboutBox();
void showPropertyPage();

}  // namespace ZEL::Tavolix::Pimblet
