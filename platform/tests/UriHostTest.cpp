// Host and registrable domain of absolute URIs; relative references have no host.

#include "platform/UriHost.h"

#include <gtest/gtest.h>

namespace {

// `host` and `domain` are compared in refused rows as well, so a text that does not parse must
// leave both empty.
struct UriCase {
    const char* text;
    bool parsed;
    const char* host;
    const char* domain;
};

// The port, path, query, user info and IPv6 brackets are dropped and letters lowered.
// `bank.example.co.uk:8443` gives the domain `example.co.uk`, because `co.uk` is itself a public
// suffix; `co.uk` alone, an IP address and `localhost` parse but have no domain.
const UriCase kUris[] = {
    {"https://www.example.com/login", true, "www.example.com", "example.com"},
    {"https://bank.example.co.uk:8443/p?q=1#f", true, "bank.example.co.uk", "example.co.uk"},
    {"HTTPS://User:Pw@WWW.Example.COM", true, "www.example.com", "example.com"},
    {"https://*.example.com", true, "*.example.com", "example.com"},
    {"http://192.168.1.10/a", true, "192.168.1.10", ""},
    {"https://[2001:db8::1]:443/", true, "2001:db8::1", ""},
    {"http://localhost:8080/", true, "localhost", ""},
    {"https://co.uk/", true, "co.uk", ""},
    {"www.example.com", false, "", ""},
    {"/relative/path", false, "", ""},
    {"mailto:someone@example.com", false, "", ""},
    {"file:///etc/passwd", false, "", ""},
    {"https://", false, "", ""},
    {"https://ex ample.com/", false, "", ""},
    {"https://[::1", false, "", ""},
    {"1http://example.com", false, "", ""},
    {"", false, "", ""},
};

TEST(UriHost, Table) {
    for (const auto& c : kUris) {
        // A fresh result for each row, so that a refused text cannot show the host of the row
        // before.
        ZEL::Platform::UriHost result;
        EXPECT_EQ(ZEL::Platform::parseUriHost(QString::fromUtf8(c.text), &result), c.parsed) << c.text;
        EXPECT_EQ(result.host, QString::fromUtf8(c.host)) << c.text;
        EXPECT_EQ(result.domain, QString::fromUtf8(c.domain)) << c.text;
    }
}

}  // namespace
