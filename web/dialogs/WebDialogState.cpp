#include "dialogs/WebDialogState.h"

#include "dialogs/GetNextTokenCodeThread.h"
#include "ui/ProgressMeter.h"

#include <utility>

namespace ZEL::Tavolix {

WebDialogState::~WebDialogState() { deleteProgressMeter(); }

ProgressMeter* WebDialogState::progressMeter() const { return m_progressMeter.data(); }

void WebDialogState::setProgressMeter(ProgressMeter* meter) {
    if (meter == m_progressMeter.data()) return;
    deleteProgressMeter();
    m_progressMeter = meter;
}

void WebDialogState::deleteProgressMeter() {
    delete m_progressMeter.data();
    m_progressMeter = nullptr;
}

void WebDialogState::dialogOpened(QDialog* dialog) { m_openDialogs.append(QPointer<QDialog>(dialog)); }

void WebDialogState::dialogClosed(QDialog* dialog) {
    m_openDialogs.removeIf([dialog](const QPointer<QDialog>& open) { return open.isNull() || open.data() == dialog; });
}

void WebDialogState::endWaitingExports() {
    ++m_closes;
    // Each fetch deletes its worker only after it has seen it done, and it is not done before
    // this wait: the workers stay while they are cancelled here.
    for (GetNextTokenCodeThread* worker : std::exchange(m_fetchesInFlight, {})) {
        worker->cancel();
        worker->wait();
    }
    // The innermost first: each run's own loop ends as the dialogs above it go.
    const QList<QPointer<QDialog>> open = m_openDialogs;
    for (auto it = open.crbegin(); it != open.crend(); ++it) {
        if (QDialog* dialog = it->data()) dialog->reject();
    }
}

WebDialogState& webDialogState() {
    // Never destroyed: at process exit the Qt application may already be gone, and deleting
    // the meter then would touch a dead GUI.
    static auto* state = new WebDialogState;
    return *state;
}

OpenDialog::OpenDialog(QDialog* dialog) : m_dialog(dialog) { webDialogState().dialogOpened(dialog); }

OpenDialog::~OpenDialog() { webDialogState().dialogClosed(m_dialog.data()); }

RememberedWindowDisabled::RememberedWindowDisabled() : m_window(webDialogState().rememberedWindow()) {
    if (m_window) m_window->setEnabled(false);
}

RememberedWindowDisabled::~RememberedWindowDisabled() {
    if (m_window) m_window->setEnabled(true);
}

}  // namespace ZEL::Tavolix
