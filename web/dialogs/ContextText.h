#pragma once

// The dialogs' way into the context block's text fields: Qt text in, UTF-8 bytes out, cut at
// a character boundary. PINs and passcodes pass through holders that wipe their copies.

#include "context/TvuiContext.h"
#include "ZEL/SecretMemory.h"
#include "platform/SecretQtText.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <string_view>

namespace ZEL::Tavolix {

template <std::size_t N>
[[nodiscard]] QString readContextText(const char (&field)[N]) {
    const std::string_view text = contextText(field);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// A PIN or passcode field as text whose characters are wiped when the holder lets go.
template <std::size_t N>
[[nodiscard]] Platform::SecretQString readContextSecret(const char (&field)[N]) {
    const std::string_view text = contextText(field);
    return Platform::SecretQString(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

// Whether two PIN or passcode fields hold the same text, read in place: no copy of either is
// made, and the comparison takes the same time wherever they differ.
template <std::size_t N>
[[nodiscard]] bool sameContextSecret(const char (&first)[N], const char (&second)[N]) {
    const std::string_view a = contextText(first);
    const std::string_view b = contextText(second);
    return a.size() == b.size() && ZEL::constantTimeEqual(a.data(), b.data(), a.size());
}

template <std::size_t N>
void writeContextQText(char (&field)[N], const QString& text) {
    const Platform::SecretQByteArray bytes(text.toUtf8());
    writeContextText(field, std::string_view(bytes.text().constData(), static_cast<std::size_t>(bytes.size())));
}

}  // namespace ZEL::Tavolix
