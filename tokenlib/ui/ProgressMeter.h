#pragma once

// The busy window shown while a long operation runs (a token import, a next-tokencode
// fetch): a title bar without buttons, a label and a busy bar. It is shown and hidden by its
// owner; complete() ends it with result 1, and a close request only hides it.

#include <QDialog>
#include <QString>

#include <memory>

class QCloseEvent;

namespace Ui {
class ProgressMeterClass;
}

namespace ZEL::Tavolix {

class ProgressMeter : public QDialog {
    Q_OBJECT
public:
    explicit ProgressMeter(QWidget* parent = nullptr, Qt::WindowFlags flags = Qt::WindowFlags());
    ~ProgressMeter() override;

    // The text above the bar ("Importing Token..." until changed).
    void setLabelText(const QString& text);
    [[nodiscard]] QString labelText() const;

public slots:
    // Closes the meter with result 1.
    void complete();
    // Escape and the like hide the meter; the result stays as it was.
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    std::unique_ptr<Ui::ProgressMeterClass> m_form;
};

}  // namespace ZEL::Tavolix
