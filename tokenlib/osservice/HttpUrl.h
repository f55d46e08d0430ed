#pragma once

// How an exchange's URL is taken apart: scheme (plain or secure), host, port and the object
// path (from the first '/' after the host, empty when there is none).

#include <string>

namespace ZEL::Tavolix::OSService {

inline constexpr int kDefaultSecurePort = 443;
inline constexpr int kDefaultPlainPort = 80;
inline constexpr int kHighestPort = 65535;

struct HttpUrl {
    bool secure = true;
    std::string host;
    // A port text that reads as a number above kHighestPort gives a port no server has;
    // opening such a URL fails.
    long port = kDefaultSecurePort;
    std::string path;
};

// "http://" is plain, "https://" secure, and anything else is taken whole as host and path
// of a secure URL. A colon in the host part ends the host; the decimal number after it
// replaces the default port when it is positive. An IPv6 literal is written in brackets
// ("[::1]:8443"): the host is the bracketed text, brackets kept, and a colon after the closing
// bracket starts the port.
HttpUrl splitHttpUrl(const std::string& url);

// This machine's loopback interface: the name "localhost" (any case), a dotted-quad IPv4
// address in 127.0.0.0/8, or the bracketed IPv6 loopback address (also as an IPv4-mapped one).
bool isLoopbackHost(const std::string& host);

}  // namespace ZEL::Tavolix::OSService
