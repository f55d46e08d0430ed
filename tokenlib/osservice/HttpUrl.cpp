/*
 * Cuts a URL text into its parts from left to right, and tells whether a host text names the local
 * machine. The split reports no errors: malformed input just yields odd or empty parts, so callers
 * must check them. The brackets it keeps around an IPv6 host are what the loopback test needs to
 * recognise one.
 */
#include "osservice/HttpUrl.h"

#include "osservice/HttpHeaderLines.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <cctype>

namespace ZEL::Tavolix::OSService {
namespace {

constexpr std::string_view kPlainScheme = "http://";
constexpr std::string_view kSecureScheme = "https://";
constexpr unsigned char kLoopbackNetwork = 127;
constexpr std::size_t kMappedIpv4Offset = 12;  // ::ffff:a.b.c.d keeps a.b.c.d in its last four bytes

// The number a C library's atoi reads from the front of the text (leading white space, an
// optional sign, then digits), saturated instead of overflowing.
long leadingNumber(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    constexpr long kSaturated = 1L << 30;
    long value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        value = value * 10 + (text[i] - '0');
        // Clamping after each digit keeps the next multiplication within a 64-bit long:
        // "99999999999" ends as 1073741824.
        if (value > kSaturated) value = kSaturated;
    }
    return negative ? -value : value;
}

}  // namespace

HttpUrl splitHttpUrl(const std::string& url) {
    HttpUrl parts;
    std::string_view rest = url;
    if (rest.starts_with(kPlainScheme)) {
        parts.secure = false;
        rest.remove_prefix(kPlainScheme.size());
    } else if (rest.starts_with(kSecureScheme)) {
        rest.remove_prefix(kSecureScheme.size());
    }
    parts.port = parts.secure ? kDefaultSecurePort : kDefaultPlainPort;

    const std::size_t slash = rest.find('/');
    std::string_view hostPart = rest;
    if (slash != std::string_view::npos) {
        parts.path.assign(rest.substr(slash));
        hostPart = rest.substr(0, slash);
    }
    std::size_t colon = hostPart.find(':');
    if (hostPart.starts_with('[')) {
        const std::size_t closing = hostPart.find(']');
        // Searching from the bracket skips the address's own colons: in "[::1]:8443" it finds
        // index 5. With no closing bracket, no port is split off.
        colon = closing == std::string_view::npos ? std::string_view::npos : hostPart.find(':', closing);
    }
    if (colon != std::string_view::npos) {
        const long port = leadingNumber(hostPart.substr(colon + 1));
        // "host:", "host:abc" and "host:0" all read as 0 and keep the default, yet still lose the
        // colon and what follows.
        if (port > 0) parts.port = port;
        hostPart = hostPart.substr(0, colon);
    }
    parts.host.assign(hostPart);
    return parts;
}

bool isLoopbackHost(const std::string& host) {
    if (equalIgnoringCase(host, "localhost")) return true;
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        // s_addr is in network byte order, so its first byte in memory is the first octet on any
        // machine.
        return reinterpret_cast<const unsigned char*>(&v4.s_addr)[0] == kLoopbackNetwork;
    }
    // The size test must come first: front() and back() are undefined on an empty string.
    if (host.size() < 2 || host.front() != '[' || host.back() != ']') return false;
    in6_addr v6{};
    if (inet_pton(AF_INET6, host.substr(1, host.size() - 2).c_str(), &v6) != 1) return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6)) return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[kMappedIpv4Offset] == kLoopbackNetwork;
}

}  // namespace ZEL::Tavolix::OSService
