#pragma once

// The browser control's allowed sites: one key per domain in the current user's settings of
// organisation "Microsoft", kept in step with the tokens' site attributes. That organisation's
// store lies inside the system's own folder of the user's settings ("Zel/Microsoft.ini"), as
// every file the system writes there does.

#include <QString>
#include <QStringList>

namespace ZEL::Tavolix {

// The store of the organisation, below the system's own folder ("Zel").
inline constexpr const char* kAllowedSitesOrganisation = "Zel\\Microsoft";
// Where the domains live, below the organisation's store.
inline constexpr const char* kAllowedDomainsKey =
    "Windows/CurrentVersion/Ext/Stats/{99548BB4-F895-11D0-93CA-00A024D1214D}/iexplore/AllowedDomains";
// What a token without any site attribute allows.
inline constexpr const char* kAnySite = "*";

// The domain of the text read as a URI when it has one, else its host, without a leading
// "*."; empty when the text does not parse.
QString allowedSiteDomain(const QString& siteText);

void addAllowedSite(const QString& domain);
// Adds every domain not allowed yet with one write of the settings, and none when all are
// there already.
void addAllowedSites(const QStringList& domains);
// Removes the domain's key and everything under it.
void removeAllowedSite(const QString& domain);
bool isAllowedSite(const QString& domain);

}  // namespace ZEL::Tavolix
