#include "ui/ProgressMeter.h"

#include <QApplication>
#include <QCloseEvent>
#include <QIcon>
#include <QLabel>
#include <QProgressBar>
#include <QVBoxLayout>

namespace ZEL::Tavolix {

namespace {

constexpr const char* kFormName = "ProgressMeterClass";
constexpr const char* kFormIcon = ":/PeloraMainWindow/images/Zel_brick.png";

QString formText(const char* text) { return QCoreApplication::translate(kFormName, text); }

}  // namespace

ProgressMeter::ProgressMeter(QWidget* parent, Qt::WindowFlags flags) : QDialog(parent, flags) {
    setupUi();
    // A title bar with nothing in it: the user can neither close the meter nor ask for help.
    // The close and size buttons go too, since a window that keeps any of them gets its system
    // menu back.
    setWindowFlags((windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint) &
                   ~(Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint | Qt::WindowCloseButtonHint |
                     Qt::WindowMinMaxButtonsHint));
    setResult(Accepted);
    setWindowIcon(QApplication::windowIcon());
}

void ProgressMeter::setupUi() {
    setObjectName(QString::fromLatin1(kFormName));
    setWindowModality(Qt::WindowModal);
    resize(520, 135);
    setWindowIcon(QIcon(QString::fromLatin1(kFormIcon)));

    auto* layout = new QVBoxLayout(this);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label"));
    m_label->setFocusPolicy(Qt::ClickFocus);
    layout->addWidget(m_label);

    m_progressBar = new QProgressBar(this);
    m_progressBar->setObjectName(QStringLiteral("progressBar"));
    // Minimum and maximum 0 make the bar a busy indicator.
    m_progressBar->setMaximum(0);
    m_progressBar->setValue(-1);
    m_progressBar->setFormat(QString());
    layout->addWidget(m_progressBar);

    retranslateUi();
}

void ProgressMeter::retranslateUi() {
    setWindowTitle(formText("Zel Tavolix Token"));
    setAccessibleName(formText("Zel Tavolix Token"));
    m_label->setText(formText("Importing Token..."));
    m_label->setAccessibleName(formText("Importing token"));
    m_progressBar->setAccessibleName(formText("Progress"));
}

void ProgressMeter::setLabelText(const QString& text) { m_label->setText(text); }

QString ProgressMeter::labelText() const { return m_label->text(); }

void ProgressMeter::complete() { done(Accepted); }

void ProgressMeter::reject() { hide(); }

void ProgressMeter::closeEvent(QCloseEvent* event) {
    event->accept();
    hide();
}

}  // namespace ZEL::Tavolix
