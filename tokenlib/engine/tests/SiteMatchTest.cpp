// Page addresses against a token's allowed sites: only domain parts are compared.

#include "engine/policy/SiteMatch.h"

#include <gtest/gtest.h>

namespace {

using ZEL::Tavolix::hostOfUrl;
using ZEL::Tavolix::siteUrlMatches;

struct HostCase {
    const char* url;
    const char* host;
};

const HostCase kHosts[] = {
    {"https://login.example.com/path", "example.com"},
    {"https://a.b.example.co.uk/", "example.co.uk"},
    {"http://10.0.0.7:8080/", "10.0.0.7"},
    {"http://intranet/", "intranet"},
    {"example.com", ""},
    {"not a url", ""},
    {"", ""},
};

TEST(SiteMatch, HostOfUrl) {
    for (const auto& c : kHosts) EXPECT_EQ(hostOfUrl(c.url), QString(c.host)) << c.url;
}

struct MatchCase {
    const char* page;
    const char* site;
    bool matches;
};

const MatchCase kMatches[] = {
    {"https://www.example.com/login", "https://example.com", true},
    {"https://a.example.com/", "https://b.example.com/other", true},  // same registrable domain
    {"https://www.example.com/", "https://www.example.org/", false},
    {"https://www.example.com/", "https://*.example.com", true},
    {"https://bank.example/", "https://*.example", true},  // "example" is no public suffix: host kept
    {"https://intranet/", "https://intra*", true},
    {"https://intranet/", "https://intr?net", false},  // '?' starts the query: the site's host is "intr"
    {"https://intranet/", "https://INTRANET", true},  // host names compare in lower case
    {"http://10.0.0.7/", "http://10.0.0.8/", false},
    {"example.com", "https://example.com", false},  // relative page address: no host
    {"https://example.com", "example.com", false},
    {"", "https://example.com", false},
    {"https://example.com", "", false},
};

TEST(SiteMatch, PageAgainstSite) {
    for (const auto& c : kMatches) {
        EXPECT_EQ(siteUrlMatches(c.page, c.site), c.matches) << c.page << " against " << c.site;
    }
}

}  // namespace
