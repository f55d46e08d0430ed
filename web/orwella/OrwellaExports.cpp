// orwella's exports: the web-authentication dialogs and codes the browser control asks for,
// each over the control's context block. C linkage and no exception crosses them: every
// failure becomes the export's own result (1 accepted, 2 cancelled, 3 error; TVUI_Init 0 or
// -1). They run on the control's thread, one at a time.

#include "OrwellaSteps.h"

#include "dialogs/ContextText.h"
#include "dialogs/MainDialog.h"
#include "dialogs/NewPIN.h"
#include "dialogs/NextCodeFetch.h"
#include "dialogs/NextDialog.h"
#include "dialogs/WebDialogState.h"
#include "translation/ComModelAccessor.h"
#include "translation/ITranslationLayerAccessor.h"
#include "translation/TranslationFactories.h"
#include "ui/ProgressMeter.h"

#include <QApplication>
#include <QDialog>

#include <memory>

#define ORWELLA_EXPORT extern "C" __attribute__((visibility("default")))

using namespace ZEL::Tavolix;

namespace {

int dialogResult(int result) { return result == QDialog::Accepted ? kWebAccepted : kWebCancelled; }

// Whether the shutdown came while this export waited: it then hands out nothing more.
class CloseWatch {
public:
    CloseWatch() : m_closes(webDialogState().closes()) {}
    [[nodiscard]] bool closed() const { return webDialogState().closes() != m_closes; }

private:
    unsigned m_closes;
};

// Runs a dialog modally, known to the state while it runs so that the shutdown can end it.
int runModal(QDialog& dialog) {
    const OpenDialog open(&dialog);
    return dialog.exec();
}

// The library failed around a dialog: the box says so, and the export answers 3.
int libraryFailure() {
    try {
        showWebError(nullptr, true);
    } catch (...) {
        // The answer stands without the box.
    }
    return kWebError;
}

// Runs a dialog modally with the remembered window disabled: 1 or 2, and 3 for any failure
// (the library-failure box first when the translation layer failed and `boxOnLibraryFailure`).
template <class MakeDialog>
int runDialogExport(TvuiContext* context, bool boxOnLibraryFailure, MakeDialog make) {
    if (context == nullptr) return kWebError;
    try {
        const RememberedWindowDisabled disabled;
        const CloseWatch watch;
        auto dialog = make();
        const int result = dialogResult(runModal(*dialog));
        return watch.closed() ? kWebCancelled : result;
    } catch (const TranslationLayerException&) {
        return boxOnLibraryFailure ? libraryFailure() : kWebError;
    } catch (...) {
        return kWebError;
    }
}

// The code of the context's token with its PIN, the site checked first. A broker call error
// leaves as ComError, the layer's own failures as TranslationLayerException.
TransPasscodePtr currentCodeOfContextToken(TvuiContext* context) {
    ITranslationLayerAccessor* accessor = getTranslationLayerAccessor(webDialogState().modelType());
    ZEL::Platform::SecretQString pin = readContextSecret(context->pin);
    TransPasscodePtr code = accessor->getCurrentCode(readContextText(context->tokenSerial), pin);
    pin.clear();
    return code;
}

// The dialog path of TVUI_Check after the passcode dialog accepted a software token.
int deliverSoftwareTokenCode(TvuiContext* context, MainDialog& dialog, const CloseWatch& watch) {
    writeContextQText(context->tokenSerial, dialog.selectedSerial());
    writeContextQText(context->nickname, dialog.selectedDisplayName());
    try {
        // Whichever way the code comes, the page's site is checked first.
        if (checkSiteOfContextToken(context, &dialog) != kWebAccepted) return kWebError;
        TransPasscodePtr code;
        if (context->pinState == kPinStateFromNextCode) {
            code = fetchNextCode(context);
            if (watch.closed()) return kWebCancelled;
            context->pinState = kPinStateIdle;
        } else {
            code = currentCodeOfContextToken(context);
        }
        if (!code) {
            showWebError(&dialog, false);
            return kWebError;
        }
        writeDeliveredCode(context, *code);
    } catch (const TranslationLayerException&) {
        showWebError(&dialog, false);
        return kWebError;
    } catch (const ComError&) {
        // The control always uses the broker: its failure is a failure to get the passcode.
        showWebError(&dialog, false);
        return kWebError;
    }
    const ZEL::Platform::SecretQString pin = readContextSecret(context->pin);
    writeContextQText(context->lastPin, pin);
    return kWebAccepted;
}

int runCheck(TvuiContext* context) {
    // A passcode from the next tokencode after a software token: no dialog.
    if (context->entryKind == kEntrySoftToken && context->pinState == kPinStateFromNextCode) {
        if (checkSiteOfContextToken(context, nullptr) != kWebAccepted) return kWebError;
        const CloseWatch watch;
        const TransPasscodePtr code = fetchNextCode(context);
        if (!code || watch.closed()) return kWebCancelled;
        writeDeliveredCode(context, *code);
        context->pinState = kPinStateIdle;
        return kWebAccepted;
    }
    const RememberedWindowDisabled disabled;
    const CloseWatch watch;
    MainDialog dialog(webDialogState().modelType(), context);
    if (dialogResult(runModal(dialog)) != kWebAccepted || watch.closed()) return kWebCancelled;
    if (context->entryKind == kEntryPasscode) return kWebAccepted;
    if (context->entryKind != kEntrySoftToken) return kWebCancelled;
    return deliverSoftwareTokenCode(context, dialog, watch);
}

int runNext(TvuiContext* context) {
    if (sameContextSecret(context->passcode, context->nextPasscode)) {
        try {
            if (checkSiteOfContextToken(context, nullptr) != kWebAccepted) return kWebError;
            // Made here, on the control's thread, rather than in the fetch's worker.
            if (context->brokerSelector == 0) static_cast<void>(getTranslationLayerAccessor(webDialogState().modelType()));
            const CloseWatch watch;
            const TransPasscodePtr code = fetchNextCode(context);
            if (!code || watch.closed()) return kWebCancelled;
            writeNextCode(context, *code);
        } catch (const TranslationLayerException&) {
            showWebError(nullptr, false);
            return kWebError;
        }
    }
    writeContextText(context->passcode, contextText(context->nextPasscode));
    writeContextText(context->tokencode, contextText(context->nextTokencode));
    return kWebAccepted;
}

}  // namespace

ORWELLA_EXPORT int tvAuthDlg(TvuiContext* context) {
    return runDialogExport(context, true, [context] {
        return std::make_unique<MainDialog>(webDialogState().modelType(), context);
    });
}

ORWELLA_EXPORT int tvPinDlg(TvuiContext* context) {
    return runDialogExport(context, false, [context] { return std::make_unique<NewPIN>(context); });
}

ORWELLA_EXPORT int tvNextDlg(TvuiContext* context) {
    return runDialogExport(context, false, [context] {
        return std::make_unique<NextDialog>(webDialogState().modelType(), context);
    });
}

ORWELLA_EXPORT int TVUI_Init(TvuiContext* context) {
    try {
        WebDialogState& state = webDialogState();
        if (context != nullptr && context->brokerSelector != 0) state.setModelType(kBrokerModel);
        ensureQtApplication();
        // The window in front when the control starts: every dialog disables it while it runs.
        QWidget* front = QApplication::activeWindow();
        state.rememberWindow(front);
        state.setProgressMeter(new ProgressMeter(front, Qt::WindowStaysOnTopHint));
        return 0;
    } catch (...) {
        return -1;
    }
}

ORWELLA_EXPORT int TVUI_Check(TvuiContext* context) {
    if (context == nullptr) return kWebError;
    try {
        return runCheck(context);
    } catch (const TranslationLayerException&) {
        return libraryFailure();
    } catch (...) {
        return kWebCancelled;
    }
}

ORWELLA_EXPORT int TVUI_Pin(TvuiContext* context) { return tvPinDlg(context); }

ORWELLA_EXPORT int TVUI_Next(TvuiContext* context) {
    if (context == nullptr) return kWebError;
    try {
        if (context->entryKind != kEntrySoftToken) return tvNextDlg(context);
        return runNext(context);
    } catch (...) {
        return kWebError;
    }
}

ORWELLA_EXPORT void TVUI_Close(TvuiContext*) {
    try {
        WebDialogState& state = webDialogState();
        // An export that waits (called from its own event loop) is ended first: nothing may
        // still use the model when it goes.
        state.endWaitingExports();
        releaseTranslationLayerAccessor(state.modelType());
        releaseTranslationLayerMutator(state.modelType());
        if (ProgressMeter* meter = state.progressMeter()) meter->close();
        state.deleteProgressMeter();
    } catch (...) {
        // Nothing leaves the control's unload.
    }
}
