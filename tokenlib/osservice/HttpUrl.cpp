#include "osservice/HttpUrl.h"

#include <cctype>

namespace ZEL::Tavolix::OSService {
namespace {

constexpr std::string_view kPlainScheme = "http://";
constexpr std::string_view kSecureScheme = "https://";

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
    const std::size_t colon = hostPart.find(':');
    if (colon != std::string_view::npos) {
        const long port = leadingNumber(hostPart.substr(colon + 1));
        if (port > 0) parts.port = port;
        hostPart = hostPart.substr(0, colon);
    }
    parts.host.assign(hostPart);
    return parts;
}

}  // namespace ZEL::Tavolix::OSService
