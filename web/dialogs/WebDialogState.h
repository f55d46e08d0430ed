#pragma once

// What the web-authentication library keeps for the life of the process, one object: the
// model type its dialogs reach the tokens through, the remembered host window that every
// dialog and fetch disables while it runs, the progress meter of the next-tokencode fetches
// and the tick of the fetch's wait. Filled by the library's start-up export; used only on the
// thread that calls the exports, so it takes no lock.
//
// The shutdown export may come while another export waits, from inside that export's own event
// loop (a host that lets go of the control from a timer): it ends the fetch in flight and the
// dialogs still open before it lets go of the model they use, and the waiting export, once it
// sees the close, hands out nothing more.

#include "translation/TranslationFactories.h"

#include <QDialog>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <chrono>

namespace ZEL::Tavolix {

class GetNextTokenCodeThread;
class ProgressMeter;

// How often a fetch looks whether the worker is done.
inline constexpr std::chrono::milliseconds kFetchTick{1000};

class WebDialogState {
public:
    WebDialogState() = default;
    ~WebDialogState();
    WebDialogState(const WebDialogState&) = delete;
    WebDialogState& operator=(const WebDialogState&) = delete;

    // kInProcessModel until the start-up export switches to kBrokerModel.
    [[nodiscard]] int modelType() const { return m_modelType; }
    void setModelType(int modelType) { m_modelType = modelType; }

    // A top-level widget of this process, or none; forgotten when the widget goes.
    [[nodiscard]] QWidget* rememberedWindow() const { return m_rememberedWindow.data(); }
    void rememberWindow(QWidget* window) { m_rememberedWindow = window; }

    // The state owns the meter unless a Qt parent deletes it first.
    [[nodiscard]] ProgressMeter* progressMeter() const;
    void setProgressMeter(ProgressMeter* meter);  // takes it, deleting the one before
    void deleteProgressMeter();

    // kFetchTick; tests shorten it so a fetch ends in milliseconds.
    [[nodiscard]] std::chrono::milliseconds fetchTick() const { return m_fetchTick; }
    void setFetchTick(std::chrono::milliseconds tick) { m_fetchTick = tick; }

    // The fetches whose workers run now; each fetch registers its worker for its run.
    void fetchStarted(GetNextTokenCodeThread* worker) { m_fetchesInFlight.append(worker); }
    void fetchEnded(GetNextTokenCodeThread* worker) { m_fetchesInFlight.removeAll(worker); }
    // The dialogs the exports run, each for its modal run.
    void dialogOpened(QDialog* dialog);
    void dialogClosed(QDialog* dialog);

    // The shutdown: the fetches in flight cancelled and waited for, the open dialogs rejected,
    // and the count of closes raised. The model may be let go of afterwards.
    void endWaitingExports();
    // Raised by every shutdown: an export that saw it change while it waited hands out nothing.
    [[nodiscard]] unsigned closes() const { return m_closes; }

private:
    int m_modelType = kInProcessModel;
    QList<GetNextTokenCodeThread*> m_fetchesInFlight;
    QList<QPointer<QDialog>> m_openDialogs;
    unsigned m_closes = 0;
    QPointer<QWidget> m_rememberedWindow;
    QPointer<ProgressMeter> m_progressMeter;
    std::chrono::milliseconds m_fetchTick = kFetchTick;
};

// The process's one state object.
WebDialogState& webDialogState();

// A dialog an export runs, known to the state for its scope: the shutdown rejects it.
class OpenDialog {
public:
    explicit OpenDialog(QDialog* dialog);
    ~OpenDialog();
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;

private:
    QPointer<QDialog> m_dialog;
};

// Disables the remembered window for its scope and enables it again on every way out.
class RememberedWindowDisabled {
public:
    RememberedWindowDisabled();
    ~RememberedWindowDisabled();
    RememberedWindowDisabled(const RememberedWindowDisabled&) = delete;
    RememberedWindowDisabled& operator=(const RememberedWindowDisabled&) = delete;

private:
    QPointer<QWidget> m_window;
};

}  // namespace ZEL::Tavolix
