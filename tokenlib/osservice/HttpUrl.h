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
// replaces the default port when it is positive.
HttpUrl splitHttpUrl(const std::string& url);

}  // namespace ZEL::Tavolix::OSService
