#include "dialogs/WebDialogState.h"

#include "ui/ProgressMeter.h"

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

WebDialogState& webDialogState() {
    // Never destroyed: at process exit the Qt application may already be gone, and deleting
    // the meter then would touch a dead GUI.
    static auto* state = new WebDialogState;
    return *state;
}

RememberedWindowDisabled::RememberedWindowDisabled() : m_window(webDialogState().rememberedWindow()) {
    if (m_window) m_window->setEnabled(false);
}

RememberedWindowDisabled::~RememberedWindowDisabled() {
    if (m_window) m_window->setEnabled(true);
}

}  // namespace ZEL::Tavolix
