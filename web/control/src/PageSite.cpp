/*
 * Turns the host's address text into a Page and tests it against the allowed sites; an address
 * without a usable origin passes only when "*" is allowed.
 */
#include "PageSite.h"

#include "context/TvuiContext.h"
#include "engine/policy/AllowedSites.h"

#include <QUrl>

namespace ZEL::Tavolix::Pimblet {

namespace {

constexpr int kNoPort = -1;

// The port a scheme uses when the address names none, so "https://a" and "https://a:443"
// are one origin.
int defaultPort(const QString& scheme) {
    if (scheme == QLatin1String("https")) return 443;
    if (scheme == QLatin1String("http")) return 80;
    return kNoPort;
}

}  // namespace

Page pageOf(std::string_view address) {
    Page page;
    // One byte of the field is left for the closing NUL.
    const std::size_t length = utf8PrefixLength(address, sizeof(TvuiContext::pageUrl) - 1);
    page.url.assign(address.data(), length);
    const QUrl url(QString::fromUtf8(page.url.data(), static_cast<qsizetype>(page.url.size())), QUrl::StrictMode);
    // The address text is kept even though the origin stays empty.
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) return page;
    const QString scheme = url.scheme().toLower();
    const int port = url.port(defaultPort(scheme));
    page.origin = (scheme + QLatin1String("://") + url.host().toLower() + QLatin1Char(':') + QString::number(port))
                      .toStdString();
    return page;
}

bool isPageAllowed(const Page& page) {
    if (isAllowedSite(QLatin1String(kAnySite))) return true;
    if (page.origin.empty()) return false;
    const QString domain = allowedSiteDomain(QString::fromStdString(page.url));
    return !domain.isEmpty() && isAllowedSite(domain);
}

}  // namespace ZEL::Tavolix::Pimblet
