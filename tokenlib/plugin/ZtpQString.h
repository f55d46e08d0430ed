#pragma once

// Conversions between the interface's strings and QString.

#include "plugin/ZtpString.h"

#include <QByteArray>
#include <QString>

namespace ZEL::Tavolix {

template <typename T>
ZtpString<T> ZtpString<T>::fromQString(const QString& text) {
    QByteArray utf8 = text.toUtf8();
    ZtpString<T> result(reinterpret_cast<const T*>(utf8.constData()), static_cast<unsigned>(utf8.size()));
    ZEL::secureWipe(utf8.data(), static_cast<std::size_t>(utf8.size()));
    return result;
}

// Decodes UTF-8 up to the first zero byte; when 0 <= n < length, only the first n bytes.
template <typename T>
QString ztpToQString(const ZtpString<T>& s, int n = -1) {
    const char* bytes = reinterpret_cast<const char*>(s.data());
    if (bytes == nullptr) return QString();
    std::uint32_t limit = s.length();
    if (n >= 0 && static_cast<std::uint32_t>(n) < limit) limit = static_cast<std::uint32_t>(n);
    std::uint32_t end = 0;
    while (end < limit && bytes[end] != 0) ++end;
    return QString::fromUtf8(bytes, static_cast<qsizetype>(end));
}

}  // namespace ZEL::Tavolix
