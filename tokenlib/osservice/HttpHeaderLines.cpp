/*
 * Cuts a caller's header text at each CR LF and tests every non-empty line by character class, the
 * name and the value apart. The first bad line discards those already collected, so a caller gets
 * all lines or none. The splitting works on views into the caller's text, and only accepted lines
 * are copied, into self-wiping strings.
 */
#include "osservice/HttpHeaderLines.h"

#include <algorithm>
#include <cctype>

namespace ZEL::Tavolix::OSService {
namespace {

constexpr char kTab = '\t';
constexpr unsigned char kDelete = 0x7F;
constexpr unsigned char kFirstPrintable = 0x20;

bool isTokenChar(unsigned char c) {
    if (std::isalnum(c)) return true;
    return std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// Visible characters, space, tab and bytes from 0x80 on; never a control character.
bool isValueChar(unsigned char c) { return c == kTab || (c >= kFirstPrintable && c != kDelete); }

bool isFieldLine(std::string_view line) {
    // The first colon divides the line, so "Host: a:80" has the value " a:80". "Host : a" fails,
    // as a space is no token character.
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    if (!std::all_of(name.begin(), name.end(), [](char c) { return isTokenChar(static_cast<unsigned char>(c)); }))
        return false;
    const std::string_view value = line.substr(colon + 1);
    return std::all_of(value.begin(), value.end(), [](char c) { return isValueChar(static_cast<unsigned char>(c)); });
}

}  // namespace

std::optional<std::vector<ZEL::SecretString>> checkedHeaderLines(std::string_view text) {
    std::vector<ZEL::SecretString> lines;
    while (!text.empty()) {
        const std::size_t end = text.find("\r\n");
        // Without a further CR LF, end is npos and substr takes the rest. A lone CR or LF does not
        // split; it stays in the line and fails the check.
        const std::string_view line = text.substr(0, end);
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 2);
        if (line.empty()) continue;
        if (!isFieldLine(line)) return std::nullopt;
        lines.emplace_back(line);
    }
    if (lines.empty()) return std::nullopt;
    return lines;
}

bool isSingleLineValue(std::string_view value) {
    // The length is given because the literal would otherwise end at its NUL and leave that
    // character out.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

std::string_view headerName(std::string_view line) { return line.substr(0, line.find(':')); }

bool equalIgnoringCase(std::string_view a, std::string_view b) {
    // Sizes are compared first, since this form of std::equal reads as many characters from b as a
    // has.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace ZEL::Tavolix::OSService
