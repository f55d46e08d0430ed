#include "platform/UriHost.h"

#include <arpa/inet.h>
#include <libpsl.h>

namespace ZEL::Platform {
namespace {

bool isSchemeChar(QChar c, bool first) {
    const char16_t u = c.unicode();
    const bool alpha = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    if (first) return alpha;
    return alpha || (u >= u'0' && u <= u'9') || u == u'+' || u == u'-' || u == u'.';
}

bool isIpv4(const QString& host) {
    in_addr address{};
    return inet_pton(AF_INET, host.toLatin1().constData(), &address) == 1;
}

}  // namespace

bool parseUriHost(const QString& text, UriHost* out) {
    *out = UriHost{};
    const qsizetype colon = text.indexOf(QLatin1Char(':'));
    if (colon <= 0) return false;
    for (qsizetype i = 0; i < colon; ++i) {
        if (!isSchemeChar(text.at(i), i == 0)) return false;
    }
    if (text.mid(colon + 1, 2) != QLatin1String("//")) return false;

    const qsizetype start = colon + 3;
    qsizetype end = start;
    while (end < text.size() && text.at(end) != u'/' && text.at(end) != u'?' && text.at(end) != u'#') ++end;
    QString authority = text.mid(start, end - start);
    const qsizetype at = authority.lastIndexOf(QLatin1Char('@'));
    if (at >= 0) authority = authority.mid(at + 1);

    QString host;
    bool literal = false;
    // Brackets keep the colons of an IPv6 address from being taken for a port: [::1]:80 gives ::1.
    if (authority.startsWith(QLatin1Char('['))) {
        const qsizetype close = authority.indexOf(QLatin1Char(']'));
        if (close < 0) return false;
        host = authority.mid(1, close - 1);
        literal = true;
    } else {
        const qsizetype port = authority.lastIndexOf(QLatin1Char(':'));
        host = port >= 0 ? authority.left(port) : authority;
    }
    for (QChar c : host) {
        if (c.isSpace() || c.unicode() < 0x20) return false;
    }
    if (host.isEmpty()) return false;
    out->host = host.toLower();
    // An address has no registrable domain, so domain stays empty and the parse still succeeds.
    if (literal || isIpv4(out->host)) return true;

    const QByteArray ascii = out->host.toUtf8();
    // The result points into the ascii buffer and is null for a bare public suffix such as "com".
    const char* domain = psl_registrable_domain(psl_builtin(), ascii.constData());
    if (domain != nullptr) out->domain = QString::fromUtf8(domain);
    return true;
}

}  // namespace ZEL::Platform
