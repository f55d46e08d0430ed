#pragma once

// What the web-authentication library keeps for the life of the process, one object: the
// model type its dialogs reach the tokens through, the remembered host window that every
// dialog and fetch disables while it runs, the progress meter of the next-tokencode fetches
// and the tick of the fetch's wait. Filled by the library's start-up export; used only on the
// thread that calls the exports, so it takes no lock.

#include "translation/TranslationFactories.h"

#include <QPointer>
#include <QWidget>

#include <chrono>

namespace ZEL::Tavolix {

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

private:
    int m_modelType = kInProcessModel;
    QPointer<QWidget> m_rememberedWindow;
    QPointer<ProgressMeter> m_progressMeter;
    std::chrono::milliseconds m_fetchTick = kFetchTick;
};

// The process's one state object.
WebDialogState& webDialogState();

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
