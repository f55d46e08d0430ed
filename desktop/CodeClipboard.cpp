/*
 * Puts a code on the clipboards as marked text and remembers the last one copied. Both copy
 * functions end in copyCodeToSelection, which makes that record. dropStaleCodeCopy later compares
 * the record with the code shown and with what each clipboard holds, then forgets it.
 */
#include "CodeClipboard.h"

#include "platform/SecretQtText.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace ZEL::Tavolix {
namespace {

// Builds a new object for each call: setMimeData takes ownership, so the clipboard and the
// selection cannot share one.
QMimeData* secretText(const QString& code) {
    auto* data = new QMimeData;
    data->setText(code);
    data->setData(QLatin1String(kPasswordManagerHintType), QByteArray(kPasswordManagerHintSecret));
    return data;
}

// The code last copied by any road; the GUI thread's alone, as the clipboard is.
ZEL::Platform::SecretQString& copiedCode() {
    static ZEL::Platform::SecretQString code;
    return code;
}

}  // namespace

void copyCodeToClipboard(const QString& code) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(secretText(code), QClipboard::Clipboard);
    copyCodeToSelection(code);
}

void copyCodeToSelection(const QString& code) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard->supportsSelection()) clipboard->setMimeData(secretText(code), QClipboard::Selection);
    // Recorded even where there is no selection, since copyCodeToClipboard relies on this line for
    // its own copy.
    copiedCode() = ZEL::Platform::SecretQString(code);
}

void dropStaleCodeCopy(const QString& shown) {
    ZEL::Platform::SecretQString& copied = copiedCode();
    if (copied.isEmpty() || (!shown.isEmpty() && copied.text() == shown)) return;
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Each clipboard is compared by itself, as the user may have replaced the text in only one of
    // them.
    if (clipboard->text(QClipboard::Clipboard) == copied.text()) clipboard->clear(QClipboard::Clipboard);
    if (clipboard->supportsSelection() && clipboard->text(QClipboard::Selection) == copied.text())
        clipboard->clear(QClipboard::Selection);
    copied.clear();
}

void clearCodeClipboards() {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->clear(QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->clear(QClipboard::Selection);
    copiedCode().clear();
}

}  // namespace ZEL::Tavolix
