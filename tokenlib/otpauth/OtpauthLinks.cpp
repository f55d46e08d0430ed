/*
 * Reads pasted or loaded text as links, one a line, and sends each to the Key URI reader or the
 * migration reader by its scheme. readOtpauthText first gathers the non-blank lines, then reads
 * them in order into one list. Limits on the text, the links, each link's length and the tokens
 * are checked along the way, and any failure throws, so no partial list is returned.
 */
#include "otpauth/OtpauthLinks.h"

#include "otpauth/KeyUri.h"
#include "otpauth/LinkParts.h"
#include "otpauth/MigrationPayload.h"

#include <string>

namespace ZEL::Tavolix {
namespace {

// The longest link read: far above any real one (a migration link of a hundred tokens is a few
// kilobytes), low enough that no link makes the reader work long.
constexpr std::size_t kMostLinkBytes = 64 * 1024;
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kBlanks = " \t\r\n";
constexpr std::string_view kLineBlanks = " \t\r";

std::string_view withoutByteOrderMark(std::string_view text) {
    return text.starts_with(kByteOrderMark) ? text.substr(kByteOrderMark.size()) : text;
}

std::string_view trimmed(std::string_view text, std::string_view blanks) {
    const std::size_t begin = text.find_first_not_of(blanks);
    if (begin == std::string_view::npos) return {};
    // The last non-blank exists once a first one was found: for " ab " begin is 1, the last is 2
    // and the length is 2.
    return text.substr(begin, text.find_last_not_of(blanks) - begin + 1);
}

// The tokens of one link, appended to `offers`.
void readLink(std::string_view link, std::vector<StandardTokenOffer>& offers) {
    if (link.size() > kMostLinkBytes)
        throw OtpauthError("the link is longer than " + std::to_string(kMostLinkBytes) + " bytes");
    // The link's tokens are held apart until their number is known to fit.
    std::vector<StandardTokenOffer> read;
    if (startsWithScheme(link, kOtpauthScheme)) {
        read.push_back(readKeyUri(link));
    } else if (startsWithScheme(link, kMigrationScheme)) {
        read = readMigrationLink(link, kMostOtpauthTokens);
    } else {
        throw OtpauthError("this is not an otpauth:// or otpauth-migration:// link");
    }
    // The subtraction cannot wrap, because `offers` starts empty and grows only past this check.
    // With 990 tokens held, a link of 10 fits and one of 11 is refused.
    if (read.size() > kMostOtpauthTokens - offers.size())
        throw OtpauthError("the links hold more than " + std::to_string(kMostOtpauthTokens) + " tokens");
    for (StandardTokenOffer& offer : read) offers.push_back(std::move(offer));
}

std::string capitalised(std::string text) {
    if (!text.empty() && text[0] >= 'a' && text[0] <= 'z') text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return text;
}

}  // namespace

bool isOtpauthLink(std::string_view text) {
    // Trimmed twice, since blanks may stand on either side of the byte-order mark.
    text = trimmed(withoutByteOrderMark(trimmed(text, kBlanks)), kBlanks);
    return startsWithScheme(text, kOtpauthScheme) || startsWithScheme(text, kMigrationScheme);
}

std::vector<StandardTokenOffer> readOtpauthText(std::string_view text) {
    if (text.size() > kMostOtpauthTextBytes)
        throw OtpauthError("The text is longer than " + std::to_string(kMostOtpauthTextBytes) + " bytes.");
    text = withoutByteOrderMark(text);

    struct Line {
        std::size_t number;
        std::string_view link;
    };
    // Gathered before any is read, because the wording of an error depends on whether there is
    // more than one link.
    std::vector<Line> lines;
    std::size_t number = 0;
    // For "a\nb" start goes 0, 2, 4 and the loop ends past the size 3, so a last line without a
    // line end is still read.
    for (std::size_t start = 0; start <= text.size();) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        // Blank lines count too, so the number matches what the user sees in an editor.
        ++number;
        const std::string_view link = trimmed(text.substr(start, end - start), kLineBlanks);
        if (!link.empty()) {
            if (lines.size() == kMostOtpauthLinks)
                throw OtpauthError("The text holds more than " + std::to_string(kMostOtpauthLinks) + " links.");
            lines.push_back({number, link});
        }
        start = end + 1;
    }
    if (lines.empty()) throw OtpauthError("The text holds no otpauth:// or otpauth-migration:// link.");

    std::vector<StandardTokenOffer> offers;
    for (const Line& line : lines) {
        try {
            readLink(line.link, offers);
        } catch (const OtpauthError& e) {
            if (lines.size() == 1) throw OtpauthError(capitalised(e.what()) + ".");
            throw OtpauthError("Line " + std::to_string(line.number) + ": " + e.what() + ".");
        }
    }
    return offers;
}

}  // namespace ZEL::Tavolix
