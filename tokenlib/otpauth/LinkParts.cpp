/*
 * Cuts a link into host, path and query without copying, then decodes the known query parameters
 * into strings of their own. Callers check the scheme with startsWithScheme first, because
 * splitLink skips it by length alone. The query then goes to LinkParameters, whose constructor
 * fills the list that find searches. The parts are views, so the link's text must outlive them.
 */
#include "otpauth/LinkParts.h"

#include "otpauth/StandardTokenOffer.h"

namespace ZEL::Tavolix {
namespace {

constexpr std::string_view kSchemeEnd = "://";

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    return true;
}

bool startsWithScheme(std::string_view text, std::string_view scheme) {
    return text.size() >= scheme.size() + kSchemeEnd.size() &&
           equalsIgnoringCase(text.substr(0, scheme.size()), scheme) &&
           text.substr(scheme.size(), kSchemeEnd.size()) == kSchemeEnd;
}

LinkParts splitLink(std::string_view link, std::string_view scheme) {
    std::string_view rest = link.substr(scheme.size() + kSchemeEnd.size());
    // The fragment goes first, so a '?' or '/' behind the '#' cannot act as a separator.
    rest = rest.substr(0, rest.find('#'));
    LinkParts parts;
    const std::size_t question = rest.find('?');
    // The query is cut off before the slash is sought: "totp/A:b?issuer=x/y" gives host "totp",
    // path "A:b" and query "issuer=x/y".
    if (question != std::string_view::npos) {
        parts.query = rest.substr(question + 1);
        rest = rest.substr(0, question);
    }
    const std::size_t slash = rest.find('/');
    parts.host = rest.substr(0, slash);
    if (slash != std::string_view::npos) parts.path = rest.substr(slash + 1);
    return parts;
}

LinkParameters::LinkParameters(std::string_view query, std::initializer_list<std::string_view> known, PlusSign plus) {
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view piece = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (piece.empty()) continue;

        const std::size_t equals = piece.find('=');
        // Splitting comes before decoding, so "%26" and "%3D" are data, and only the first '='
        // separates: "data=QUI=" has the value "QUI=".
        const std::optional<ZEL::SecretString> name = percentDecoded(piece.substr(0, equals), plus);
        std::optional<ZEL::SecretString> value =
            percentDecoded(equals == std::string_view::npos ? std::string_view() : piece.substr(equals + 1), plus);
        if (!name || !value) throw OtpauthError("broken percent-encoding in a parameter of the link");

        const std::string_view* knownName = nullptr;
        for (const std::string_view& k : known)
            if (equalsIgnoringCase(name->view(), k)) knownName = &k;
        if (knownName == nullptr) continue;

        // Values are stored under the spelling in `known`, and find compares exactly, so callers
        // must ask with that same spelling.
        if (const ZEL::SecretString* earlier = find(*knownName)) {
            if (!(*earlier == *value))
                throw OtpauthError("the parameter \"" + std::string(*knownName) +
                                   "\" is given twice with different values");
            continue;
        }
        values_.emplace_back(std::string(*knownName), std::move(*value));
    }
}

const ZEL::SecretString* LinkParameters::find(std::string_view name) const {
    for (const auto& [known, value] : values_)
        if (known == name) return &value;
    return nullptr;
}

}  // namespace ZEL::Tavolix
