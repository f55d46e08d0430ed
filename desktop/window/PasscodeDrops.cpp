// What the passcode window takes in besides its menus: a QR picture, a token file or a text of
// otpauth links dropped on it, and a link pasted into it. Each goes the import's one road
// (the orchestrator, the confirmation, the library's own reading of the source).

#include "window/PasscodeMode.h"

#include "standard/StandardTokenView.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>

namespace ZEL::Tavolix {
namespace {

// What a drop offers to import: the first local file it names, else its text when that is a
// link; empty when neither.
QString droppedSource(const QMimeData* data) {
    if (data == nullptr) return {};
    if (data->hasUrls()) {
        for (const QUrl& url : data->urls())
            if (url.isLocalFile()) return url.toLocalFile();
    }
    if (data->hasText() && isStandardTokenLink(data->text())) return data->text().trimmed();
    return {};
}

}  // namespace

void PasscodeMode::importSource(const QString& source) {
    if (source.isEmpty()) return;
    if (importBusy) {
        queueImport(source);
        return;
    }
    importBusy = true;
    static_cast<void>(importFile(source, false));
}

bool PasscodeMode::importPastedLink() {
    const QClipboard* clipboard = QApplication::clipboard();
    if (clipboard == nullptr) return false;
    const QString text = clipboard->text();
    if (!isStandardTokenLink(text)) return false;
    importSource(text.trimmed());
    return true;
}

void PasscodeMode::dragEnterEvent(QDragEnterEvent* event) {
    if (droppedSource(event->mimeData()).isEmpty()) return;
    event->acceptProposedAction();
}

void PasscodeMode::dropEvent(QDropEvent* event) {
    const QString source = droppedSource(event->mimeData());
    if (source.isEmpty()) return;
    event->acceptProposedAction();
    importSource(source);
}

}  // namespace ZEL::Tavolix
