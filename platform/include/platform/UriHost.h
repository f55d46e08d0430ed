#pragma once

// The host part of an absolute URI ("scheme://[userinfo@]host[:port]..."), and its domain:
// the registrable part of a DNS host name under the public-suffix rules ("example.co.uk" of
// "www.example.co.uk"). IP addresses, single labels and public suffixes have no domain.
// Relative references have no host. Host names are compared in lower case, as the URI rules
// make them; '*' and '?' are kept, so a site pattern can be parsed like a page address.

#include <QString>

namespace ZEL::Platform {

struct UriHost {
    QString host;
    QString domain;  // empty when the host has no domain part
};

// False when the text is not an absolute URI with a non-empty host.
bool parseUriHost(const QString& text, UriHost* out);

}  // namespace ZEL::Platform
