#include "ui/ProgressMeter.h"

#include "ui_ProgressMeter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>

namespace ZEL::Tavolix {

ProgressMeter::ProgressMeter(QWidget* parent, Qt::WindowFlags flags)
    : QDialog(parent, flags), m_form(std::make_unique<Ui::ProgressMeterClass>()) {
    m_form->setupUi(this);
    // A title bar with nothing in it: the user can neither close the meter nor ask for help.
    // The close and size buttons go too, since a window that keeps any of them gets its system
    // menu back.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint |
                     Qt::WindowMinMaxButtonsHint));
    setResult(Accepted);
    setWindowIcon(QApplication::windowIcon());
}

ProgressMeter::~ProgressMeter() = default;

void ProgressMeter::setLabelText(const QString& text) { m_form->label->setText(text); }

QString ProgressMeter::labelText() const { return m_form->label->text(); }

void ProgressMeter::complete() { done(Accepted); }

void ProgressMeter::reject() { hide(); }

void ProgressMeter::closeEvent(QCloseEvent* event) {
    event->accept();
    hide();
}

}  // namespace ZEL::Tavolix
