#include "engine/policy/AllowedSites.h"

#include "engine/policy/SettingsStores.h"

#include "platform/SettingsLocator.h"
#include "platform/UriHost.h"

namespace ZEL::Tavolix {
namespace {

std::shared_ptr<QSettings> userStore() {
    return ZEL::Platform::settingsLocator()->open(ZEL::Platform::SettingsScope::User,
                                                  QString::fromLatin1(kAllowedSitesOrganisation), QString());
}

// A domain is one settings key: a text that is not a plain host name (a separator, nothing at
// all) could name another key, so it is never written.
bool isKeySafe(const QString& domain) {
    return !domain.isEmpty() && !domain.contains(QLatin1Char('/')) && !domain.contains(QLatin1Char('\\'));
}

QString keyOf(const QString& domain) { return QString::fromLatin1(kAllowedDomainsKey) + QLatin1Char('/') + domain; }

}  // namespace

QString allowedSiteDomain(const QString& siteText) {
    ZEL::Platform::UriHost parsed;
    if (!ZEL::Platform::parseUriHost(siteText, &parsed)) return {};
    QString domain = parsed.domain.isEmpty() ? parsed.host : parsed.domain;
    if (domain.startsWith(QLatin1String("*."))) domain.remove(0, 2);
    return domain;
}

void addAllowedSite(const QString& domain) {
    if (!isKeySafe(domain)) return;
    userStore()->setValue(keyOf(domain), QString());
}

void addAllowedSites(const QStringList& domains) {
    std::shared_ptr<QSettings> store;
    for (const QString& domain : domains) {
        if (!isKeySafe(domain)) continue;
        if (!store) store = userStore();
        // A key set again to the value it has would still rewrite the whole file.
        if (!store->contains(keyOf(domain))) store->setValue(keyOf(domain), QString());
    }
}

void removeAllowedSite(const QString& domain) {
    if (!isKeySafe(domain)) return;
    userStore()->remove(keyOf(domain));
}

bool isAllowedSite(const QString& domain) { return isKeySafe(domain) && userStore()->contains(keyOf(domain)); }

}  // namespace ZEL::Tavolix
