/*
 * Reduces the page address and the site pattern to their hosts with hostOfUrl, then lets the
 * pattern's host match as a wildcard.
 */
#include "engine/policy/SiteMatch.h"

#include "platform/UriHost.h"

namespace ZEL::Tavolix {
namespace {

// Iterative wildcard match with one backtracking point: linear in practice, never recursive,
// so a hostile pattern cannot exhaust the stack.
bool wildcardMatches(const QString& pattern, const QString& text) {
    qsizetype p = 0, t = 0, star = -1, resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern.at(p) == u'?' || pattern.at(p) == text.at(t))) {
            ++p;
            ++t;
        } else if (p < pattern.size() && pattern.at(p) == u'*') {
            // The star first covers nothing; its place and the text position are kept for a retry.
            star = p++;
            resume = t;
        } else if (star >= 0) {
            // On a mismatch the last star takes one more character. For "a*c" and "abbc", resume
            // goes from 1 to 2 to 3, where "c" fits.
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern.at(p) == u'*') ++p;
    // The text is used up, so any pattern left after trailing stars means no match.
    return p == pattern.size();
}

}  // namespace

QString hostOfUrl(const QString& url) {
    ZEL::Platform::UriHost parsed;
    if (!ZEL::Platform::parseUriHost(url, &parsed)) return {};
    return parsed.domain.isEmpty() ? parsed.host : parsed.domain;
}

bool siteUrlMatches(const QString& pageUrl, const QString& sitePattern) {
    const QString page = hostOfUrl(pageUrl);
    if (page.isEmpty()) return false;
    const QString site = hostOfUrl(sitePattern);
    if (site.isEmpty()) return false;
    return wildcardMatches(site, page) || page == site;
}

}  // namespace ZEL::Tavolix
