#include "CodeClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace ZEL::Tavolix {
namespace {

QMimeData* secretText(const QString& code) {
    auto* data = new QMimeData;
    data->setText(code);
    data->setData(QLatin1String(kPasswordManagerHintType), QByteArray(kPasswordManagerHintSecret));
    return data;
}

}  // namespace

void copyCodeToClipboard(const QString& code) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setMimeData(secretText(code), QClipboard::Clipboard);
    if (clipboard->supportsSelection()) clipboard->setMimeData(secretText(code), QClipboard::Selection);
}

}  // namespace ZEL::Tavolix
