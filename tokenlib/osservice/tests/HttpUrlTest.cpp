// How a URL is split into scheme, host, port and object path.

#include "osservice/HttpUrl.h"

#include <gtest/gtest.h>

namespace {

using ZEL::Tavolix::OSService::HttpUrl;
using ZEL::Tavolix::OSService::splitHttpUrl;

struct SplitCase {
    const char* url;
    bool secure;
    const char* host;
    long port;
    const char* path;
};

class UrlSplit : public testing::TestWithParam<SplitCase> {};

TEST_P(UrlSplit, GivesSchemeHostPortAndPath) {
    const SplitCase& c = GetParam();
    const HttpUrl parts = splitHttpUrl(c.url);
    EXPECT_EQ(parts.secure, c.secure);
    EXPECT_EQ(parts.host, c.host);
    EXPECT_EQ(parts.port, c.port);
    EXPECT_EQ(parts.path, c.path);
}

INSTANTIATE_TEST_SUITE_P(
    Table, UrlSplit,
    testing::Values(SplitCase{"https://ctkip.example:8443/provision/service", true, "ctkip.example", 8443,
                              "/provision/service"},
                    SplitCase{"http://ctkip.example", false, "ctkip.example", 80, ""},
                    SplitCase{"http://ctkip.example/", false, "ctkip.example", 80, "/"},
                    SplitCase{"https://ctkip.example", true, "ctkip.example", 443, ""},
                    // No scheme: secure, the whole text is host part and path.
                    SplitCase{"ctkip.example", true, "ctkip.example", 443, ""},
                    SplitCase{"ctkip.example:8080/a", true, "ctkip.example", 8080, "/a"},
                    // Only lower-case schemes are recognised; the rest is host part.
                    SplitCase{"HTTP://ctkip.example/x", true, "HTTP", 443, "//ctkip.example/x"},
                    // A port of zero, a negative one or one that is not a number keeps the default.
                    SplitCase{"https://ctkip.example:0/p", true, "ctkip.example", 443, "/p"},
                    SplitCase{"http://ctkip.example:-81/p", false, "ctkip.example", 80, "/p"},
                    SplitCase{"https://ctkip.example:port/p", true, "ctkip.example", 443, "/p"},
                    SplitCase{"https://ctkip.example:/p", true, "ctkip.example", 443, "/p"},
                    // Digits are read up to the first other character, after leading white space.
                    SplitCase{"https://ctkip.example:8443x/p", true, "ctkip.example", 8443, "/p"},
                    SplitCase{"https://ctkip.example: 444/p", true, "ctkip.example", 444, "/p"},
                    // The host ends at the first colon.
                    SplitCase{"https://a:1:2/p", true, "a", 1, "/p"},
                    // A huge number does not overflow; it stays out of the port range.
                    SplitCase{"https://ctkip.example:99999999999999999999/p", true, "ctkip.example", 1L << 30, "/p"},
                    SplitCase{"https://ctkip.example/p:8443", true, "ctkip.example", 443, "/p:8443"},
                    SplitCase{"", true, "", 443, ""},
                    // An IPv6 literal keeps its brackets; the port follows the closing one.
                    SplitCase{"https://[::1]:8443/p", true, "[::1]", 8443, "/p"},
                    SplitCase{"http://[::1]/p", false, "[::1]", 80, "/p"},
                    SplitCase{"http://[fe80::1:2]", false, "[fe80::1:2]", 80, ""},
                    SplitCase{"http://[::1", false, "[::1", 80, ""}));

TEST(LoopbackHost, NamesAndAddressesOfThisMachine) {
    using ZEL::Tavolix::OSService::isLoopbackHost;
    for (const char* host :
         {"localhost", "LOCALHOST", "127.0.0.1", "127.255.0.9", "[::1]", "[0::1]", "[::ffff:127.0.0.2]"})
        EXPECT_TRUE(isLoopbackHost(host)) << host;
    for (const char* host :
         {"", "::1", "[::2]", "[::ffff:10.0.0.1]", "128.0.0.1", "127.1", "localhost.example", "[::1"})
        EXPECT_FALSE(isLoopbackHost(host)) << host;
}

}  // namespace
