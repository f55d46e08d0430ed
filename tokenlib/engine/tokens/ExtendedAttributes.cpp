#include "engine/tokens/ExtendedAttributes.h"

#include "engine/tokens/TokenAttributes.h"
#include "plugin/ZtpQString.h"

namespace ZEL::Tavolix {

QString extractXmlElement(const QString& tag, const QString& xml) {
    const QString opening = QLatin1Char('<') + tag + QLatin1Char('>');
    const QString closing = QLatin1String("</") + tag + QLatin1Char('>');
    const qsizetype open = xml.indexOf(opening, 0, Qt::CaseSensitive);
    const qsizetype close = xml.indexOf(closing, 0, Qt::CaseSensitive);
    if (open < 0 || close < 0) return {};
    const qsizetype start = open + opening.size();
    // A closing mark that comes first leaves a negative length, which mid() reads as "to
    // the end".
    return xml.mid(start, close >= start ? close - start : -1);
}

QString extendedAttributeOf(const std::shared_ptr<TokenAttributes>& token, const QString& tag) {
    if (!token) return {};
    return extractXmlElement(tag, ztpToQString(token->extendedAttributes()));
}

QString deviceSerialNumberOf(const std::shared_ptr<TokenAttributes>& token) {
    return extendedAttributeOf(token, QStringLiteral("DeviceSerialNumber"));
}

}  // namespace ZEL::Tavolix
