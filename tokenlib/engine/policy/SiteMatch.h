#pragma once

// Whether a web page's address belongs to one of a token's allowed sites.

#include <QString>

namespace ZEL::Tavolix {

// The registrable domain of an absolute URL's host when it has one, else the host; empty
// when the text is not an absolute URL with a host.
QString hostOfUrl(const QString& url);

// The page's and the pattern's hosts (hostOfUrl) match when the pattern's, read as a
// wildcard ('*' any run, '?' one character, case-sensitive), covers the page's whole, or
// when both are equal. An empty host on either side never matches.
bool siteUrlMatches(const QString& pageUrl, const QString& sitePattern);

}  // namespace ZEL::Tavolix
