// The name-constraints state module: subtrees accumulated from the anchor down, each
// certificate's names checked against them.

#include "name_constraints.h"

#include "policy_module.h"

#include "asn1/der_cursor.h"
#include "z_cert_io.h"
#include "z_err.h"

#include <algorithm>
#include <cstring>

namespace {

// Checks the names of the certificates in a walked chain against the name constraints gathered
// from the certificates above them. zi_verify_stat_name_constraints goes from the anchor, the last
// entry, down to index 0; for a certificate below the anchor it checks the names first and merges
// that certificate's own constraints second, so they bind what lies below it and not itself. All
// comparisons meet in zi_nc_match, which picks the rule by form and serves both to test names
// against subtrees and to test subtrees against each other in a merge. The accumulated sets are
// locals of the driver, passed along by reference.
constexpr std::uint8_t kNameConstraintsOid[] = {0x55, 0x1D, 0x1E};
constexpr std::uint8_t kSubjectAltNameOid[] = {0x55, 0x1D, 0x11};
// 1.2.840.113549.1.9.1, the e-mail address attribute of a name.
constexpr std::uint8_t kEmailAttributeOid[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x01};

// An identifier octet has its class in the top two bits and its tag number in the low five: 0x82
// splits into the context class 0x80 and form 2, a dNSName.
constexpr std::uint8_t kTagNumberMask = 0x1F;
constexpr std::uint8_t kClassMask = 0xC0;
constexpr std::uint8_t kContextClass = 0x80;
constexpr std::uint8_t kPermittedTag = 0xA0;
constexpr std::uint8_t kExcludedTag = 0xA1;
constexpr std::size_t kMaxConstraintParts = 2;
constexpr std::size_t kIpv4 = 4;
constexpr std::size_t kIpv6 = 16;

// Folds A to Z and leaves other bytes alone, those from 0x80 up included, so the result does not
// depend on the locale.
std::uint8_t lowerAscii(std::uint8_t c) { return c >= 'A' && c <= 'Z' ? static_cast<std::uint8_t>(c + ('a' - 'A')) : c; }

bool equalNoCase(const std::uint8_t* a, std::size_t aLength, const std::uint8_t* b, std::size_t bLength) {
    if (aLength != bLength) return false;
    for (std::size_t i = 0; i < aLength; ++i) {
        if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
    }
    return true;
}

// The text ends with the suffix, letters compared without case.
bool endsWithNoCase(const std::uint8_t* text, std::size_t length, const std::uint8_t* suffix, std::size_t suffixLength) {
    // The length test must stay first: with a suffix longer than the text, text + length -
    // suffixLength would point before the text.
    return suffixLength <= length && equalNoCase(text + length - suffixLength, suffixLength, suffix, suffixLength);
}

const std::uint8_t* findByte(const std::uint8_t* data, std::size_t length, std::uint8_t byte) {
    return static_cast<const std::uint8_t*>(std::memchr(data, byte, length));
}

// dNSName: equal, or the name ends with "." and the constraint.
bool matchDns(const ZiNcBytes& constraint, const std::uint8_t* name, std::size_t length) {
    if (equalNoCase(name, length, constraint.data(), constraint.size())) return true;
    if (constraint.empty()) return true;  // the empty constraint is the whole name space
    if (length <= constraint.size()) return false;
    return name[length - constraint.size() - 1] == '.' &&
           endsWithNoCase(name, length, constraint.data(), constraint.size());
}

// rfc822Name: a mailbox constraint equals the address (its domain without case); a domain
// constraint matches the address's host; ".domain" matches hosts below it.
bool matchEmail(const ZiNcBytes& constraint, const std::uint8_t* address, std::size_t length) {
    const std::uint8_t* at = findByte(address, length, '@');
    // An address without an at sign matches nothing; it is not an error.
    if (at == nullptr) return false;
    const std::size_t localLength = static_cast<std::size_t>(at - address);
    const std::uint8_t* host = at + 1;
    const std::size_t hostLength = length - localLength - 1;
    const std::uint8_t* constraintAt = findByte(constraint.data(), constraint.size(), '@');
    if (constraintAt != nullptr) {
        const std::size_t constraintLocal = static_cast<std::size_t>(constraintAt - constraint.data());
        return constraintLocal == localLength && std::memcmp(constraint.data(), address, localLength) == 0 &&
               equalNoCase(constraintAt + 1, constraint.size() - constraintLocal - 1, host, hostLength);
    }
    // The dot stays part of the suffix and so forces a label boundary. With .example.com (12
    // bytes) the host a.example.com (13) matches, and example.com (11) is too short.
    if (!constraint.empty() && constraint[0] == '.')
        return hostLength > constraint.size() && endsWithNoCase(host, hostLength, constraint.data(), constraint.size());
    return equalNoCase(host, hostLength, constraint.data(), constraint.size());
}

// Gives 0 to 15 for a digit in either letter case and -1 for anything else, so callers test for a
// negative result before they use it.
int hexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = lowerAscii(c);
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// uniformResourceIdentifier: the host against ".domain" (hosts below it) or an equal host.
bool matchUri(const ZiNcBytes& constraint, const std::uint8_t* uri, std::size_t length) {
    ZiNcBytes host;
    // A URI that yields no host counts as not matching rather than as an error.
    if (!zi_nc_uri_host(uri, static_cast<std::uint32_t>(length), &host)) return false;
    if (!constraint.empty() && constraint[0] == '.')
        return host.size() > constraint.size() &&
               endsWithNoCase(host.data(), host.size(), constraint.data(), constraint.size());
    return equalNoCase(host.data(), host.size(), constraint.data(), constraint.size());
}

// iPAddress: an address (4 or 16 bytes) or an address with its mask (8 or 32 bytes).
bool matchIp(const ZiNcBytes& constraint, const std::uint8_t* value, std::size_t length) {
    // Both sides may be a plain address or an address with its mask, because the value is a
    // certificate's address in a check and another subtree in a merge. Other lengths match
    // nothing.
    const auto isSize = [](std::size_t n) { return n == kIpv4 || n == kIpv6 || n == 2 * kIpv4 || n == 2 * kIpv6; };
    if (!isSize(length) || !isSize(constraint.size())) return false;
    if (length == constraint.size() && std::memcmp(value, constraint.data(), length) == 0) return true;
    const std::size_t valueAddress = length == kIpv4 || length == kIpv6 ? length : length / 2;
    const bool constraintMasked = constraint.size() == 2 * kIpv4 || constraint.size() == 2 * kIpv6;
    const std::size_t constraintAddress = constraintMasked ? constraint.size() / 2 : constraint.size();
    // Address families do not mix: a 4-byte address is never compared with a 16-byte one.
    if (valueAddress != constraintAddress) return false;
    for (std::size_t i = 0; i < valueAddress; ++i) {
        const std::uint8_t mask = constraintMasked ? constraint[constraintAddress + i] : 0xFF;
        if ((value[i] & mask) != (constraint[i] & mask)) return false;
    }
    return true;
}

// The RDNs of a Name's DER (each SET whole); false when it does not decode.
bool rdnsOf(const std::uint8_t* der, std::size_t length, std::vector<ZiDerElement>* rdns) {
    ZiDerElement name;
    // The SEQUENCE has to fill the given bytes exactly; trailing bytes make the name invalid.
    if (zi_der_read(der, static_cast<std::uint32_t>(length), &name) != 0 || name.identifier != ZI_DER_SEQUENCE ||
        name.total() != length)
        return false;
    ZiDerCursor cursor(name);
    while (!cursor.atEnd()) {
        ZiDerElement rdn;
        if (cursor.next(&rdn) != 0 || rdn.identifier != ZI_DER_SET) return false;
        // The elements refer to the bytes of the name through start and content, so the callers
        // keep that buffer alive while they use the list. After a failure the list may be partly
        // filled and is not to be used.
        rdns->push_back(rdn);
    }
    return true;
}

// directoryName: the constraint's RDNs begin the name's RDNs, each equal by DER.
[[nodiscard]] int matchDirectory(const ZiNcBytes& constraint, const std::uint8_t* name, std::size_t length,
                                 bool* matched) {
    // A constraint of C=US, O=Example matches C=US, O=Example, CN=a, since its two RDNs come first
    // there. The size comparison guards std::equal, which reads as many RDNs from the name as the
    // constraint has. Whole elements are compared, tags included, so the same text in another
    // string type or letter case does not match. A constraint with no RDNs matches any name that
    // decodes.
    std::vector<ZiDerElement> wanted;
    std::vector<ZiDerElement> rdns;
    if (!rdnsOf(constraint.data(), constraint.size(), &wanted) || !rdnsOf(name, length, &rdns)) return Z_ERR_BAD_DATA;
    *matched = wanted.size() <= rdns.size() &&
               std::equal(wanted.begin(), wanted.end(), rdns.begin(), [](const ZiDerElement& a, const ZiDerElement& b) {
                   return a.total() == b.total() && std::memcmp(a.start, b.start, a.total()) == 0;
               });
    return 0;
}

[[nodiscard]] int addName(ZiSubtreeSet* set, const ZiDerElement& name) {
    if ((name.identifier & kClassMask) != kContextClass) return Z_ERR_BAD_DATA;
    const std::uint32_t form = name.identifier & kTagNumberMask;
    if (form >= ZI_NC_FORMS) return 0;  // a form the sets do not hold is skipped
    try {
        // The content octets are copied, so the set does not depend on the buffer they came from.
        // The identifier is dropped, since the list index already tells the form. A directoryName
        // is explicitly tagged, so its content is the complete Name SEQUENCE that rdnsOf expects.
        set->lists[form].emplace_back(name.content, name.content + name.contentLength);
    } catch (...) {
        return Z_ERR_ALLOC_FAILURE;
    }
    return 0;
}

// The subject's DER and the e-mail addresses among its attributes.
[[nodiscard]] int subjectOf(Z_CERT* certificate, ZiNcBytes* der, std::vector<ZiNcBytes>* emails) {
    Z_CERT_NAME* subject = nullptr;
    int rc = zi_cert_get_name(certificate, nullptr, Z_CERT_INFO_SUBJECT, 0, &subject);
    if (rc != 0) return rc;
    std::uint32_t length = 0;
    // The first call passes no buffer and asks for the length; the second writes into the buffer
    // resized to it.
    rc = Z_CERT_NAME_to_binary(subject, 0, nullptr, &length);
    if (rc == 0) {
        der->resize(length);
        rc = Z_CERT_NAME_to_binary(subject, length, der->data(), &length);
    }
    // Released before rc is looked at, so a failed encoding does not leak the subject; the rest
    // works on the bytes in der.
    static_cast<void>(Z_CERT_free(subject));
    if (rc != 0) return rc;
    std::vector<ZiDerElement> rdns;
    if (!rdnsOf(der->data(), der->size(), &rdns)) return Z_ERR_BAD_DATA;
    for (const ZiDerElement& rdn : rdns) {
        ZiDerCursor attributes(rdn);
        // An RDN is a SET and may hold several attributes, so an e-mail address is found in
        // whatever place it has there.
        while (!attributes.atEnd()) {
            ZiDerElement attribute;
            ZiDerElement type;
            ZiDerElement value;
            if (attributes.expect(ZI_DER_SEQUENCE, &attribute) != 0) return Z_ERR_BAD_DATA;
            ZiDerCursor parts(attribute);
            // The value is taken whatever its string type, and its content octets alone are kept,
            // which is the shape matchEmail compares.
            if (parts.expect(ZI_DER_OID, &type) != 0 || parts.next(&value) != 0) return Z_ERR_BAD_DATA;
            if (type.contentLength == sizeof kEmailAttributeOid &&
                std::memcmp(type.content, kEmailAttributeOid, sizeof kEmailAttributeOid) == 0)
                emails->emplace_back(value.content, value.content + value.contentLength);
        }
    }
    return 0;
}

// Whether one name of a form keeps to the sets.
[[nodiscard]] int keepsTo(const ZiSubtreeSet& permitted, const ZiSubtreeSet& excluded, std::int32_t form,
                          const std::uint8_t* name, std::size_t length, bool* violation) {
    // *violation is set here but never cleared, so the caller has to start with false, as
    // zi_nc_check does.
    const auto size = static_cast<std::uint32_t>(length);
    bool matched = false;
    if (permitted.none[static_cast<std::size_t>(form)]) {
        *violation = true;
        return 0;
    }
    // An empty permitted list lets the name through without calling zi_nc_match. That matters for
    // the forms without a rule: their Z_ERR_NOT_IMPLEMENTED comes up when such a form is really
    // constrained and not merely because a certificate has such a name.
    if (!permitted.lists[static_cast<std::size_t>(form)].empty()) {
        const int rc = zi_nc_match(permitted.lists[static_cast<std::size_t>(form)], name, size, form, &matched);
        if (rc != 0) return rc;
        if (!matched) {
            *violation = true;
            return 0;
        }
    }
    // Tested even after a permitted subtree matched, so exclusion wins: with example.com permitted
    // and sub.example.com excluded, a.sub.example.com is a violation.
    if (!excluded.lists[static_cast<std::size_t>(form)].empty()) {
        const int rc = zi_nc_match(excluded.lists[static_cast<std::size_t>(form)], name, size, form, &matched);
        if (rc != 0) return rc;
        if (matched) *violation = true;
    }
    return 0;
}

// Whether the subtree is within any of the list's subtrees.
[[nodiscard]] int within(const std::vector<ZiNcBytes>& list, const ZiNcBytes& subtree, std::int32_t form, bool* yes) {
    // The subtree is handed over as if it were a name: for DNS, a.example.com lies within
    // example.com, but not the other way round.
    return zi_nc_match(list, subtree.data(), static_cast<std::uint32_t>(subtree.size()), form, yes);
}

}  // namespace

bool zi_nc_uri_host(const std::uint8_t* uri, std::uint32_t length, ZiNcBytes* host) {
    host->clear();
    // Starting at length marks "//" as not found; a URI that ends right after "//" leaves the same
    // value, and both are refused below.
    std::size_t begin = length;
    for (std::size_t i = 0; i + 1 < length; ++i) {
        if (uri[i] == '/' && uri[i + 1] == '/') {
            begin = i + 2;
            break;
        }
    }
    if (begin >= length) return false;
    std::size_t stop = begin;
    while (stop < length && uri[stop] != '/' && uri[stop] != '?' && uri[stop] != '#') ++stop;
    // Userinfo ends at the last at sign of the authority.
    for (std::size_t i = stop; i > begin; --i) {
        if (uri[i - 1] == '@') {
            begin = i;
            break;
        }
    }
    // The port is cut off after the userinfo has been removed, because userinfo may hold a colon
    // of its own, as in user:word@host.
    for (std::size_t i = begin; i < stop; ++i) {
        if (uri[i] == ':') {
            stop = i;
            break;
        }
    }
    for (std::size_t i = begin; i < stop; ++i) {
        if (uri[i] != '%') {
            host->push_back(uri[i]);
            continue;
        }
        // Both digits must lie before stop, so an escape cut short by the end of the host is
        // refused. %41 gives 4 * 16 + 1 = 65, the letter A. The limits of the host are already
        // fixed here, so a decoded byte cannot act as a delimiter.
        if (stop - i < 3 || hexValue(uri[i + 1]) < 0 || hexValue(uri[i + 2]) < 0) return false;
        host->push_back(static_cast<std::uint8_t>(hexValue(uri[i + 1]) * 16 + hexValue(uri[i + 2])));
        i += 2;
    }
    return !host->empty();
}

int zi_nc_match(const std::vector<ZiNcBytes>& list, const std::uint8_t* value, std::uint32_t length, std::int32_t form,
                bool* matched) {
    if (matched == nullptr || (value == nullptr && length > 0)) return Z_ERR_NULL_ARG;
    *matched = false;
    // The first match ends the search. A directory constraint that does not decode ends it with an
    // error, even if a later entry would have matched.
    for (const ZiNcBytes& constraint : list) {
        switch (form) {
        case ZI_NC_RFC822: *matched = matchEmail(constraint, value, length); break;
        case ZI_NC_DNS: *matched = matchDns(constraint, value, length); break;
        case ZI_NC_DIRECTORY: {
            const int rc = matchDirectory(constraint, value, length, matched);
            if (rc != 0) return rc;
            break;
        }
        case ZI_NC_URI: *matched = matchUri(constraint, value, length); break;
        case ZI_NC_IP: *matched = matchIp(constraint, value, length); break;
        default: break;
        }
        if (*matched) return 0;
    }
    // A form without a rule passes through the default case with *matched still false and is told
    // apart here, also when the list is empty.
    const bool hasRule = form == ZI_NC_RFC822 || form == ZI_NC_DNS || form == ZI_NC_DIRECTORY || form == ZI_NC_URI ||
                         form == ZI_NC_IP;
    return hasRule ? 0 : Z_ERR_NOT_IMPLEMENTED;
}

int zi_nc_parse_names(const std::uint8_t* data, std::uint32_t length, bool subtrees, ZiSubtreeSet* out) {
    ZiDerCursor cursor(data, length);
    while (!cursor.atEnd()) {
        ZiDerElement element;
        if (cursor.next(&element) != 0) return Z_ERR_BAD_DATA;
        if (subtrees) {
            // GeneralSubtree: the base, then a minimum or maximum that is skipped.
            if (element.identifier != ZI_DER_SEQUENCE) return Z_ERR_BAD_DATA;
            ZiDerCursor parts(element);
            // The base replaces the SEQUENCE in element, so addName gets a GeneralName in both
            // modes.
            if (parts.next(&element) != 0) return Z_ERR_BAD_DATA;
        }
        const int rc = addName(out, element);
        if (rc != 0) return rc;
    }
    return 0;
}

int zi_nc_split(const std::uint8_t* value, std::uint32_t length, ZiSubtreeSet* permitted, ZiSubtreeSet* excluded) {
    ZiDerElement outer;
    if (zi_der_read(value, length, &outer) != 0 || outer.identifier != ZI_DER_SEQUENCE) return Z_ERR_BAD_DATA;
    ZiDerCursor cursor(outer);
    std::vector<ZiDerElement> parts;
    // All elements are read and counted before one is interpreted, so a malformed or surplus
    // element is reported while both sets are still unchanged.
    while (!cursor.atEnd()) {
        ZiDerElement part;
        if (cursor.next(&part) != 0) return Z_ERR_BAD_DATA;
        parts.push_back(part);
    }
    if (parts.size() > kMaxConstraintParts) return Z_ERR_FAILED;
    for (const ZiDerElement& part : parts) {
        if (part.identifier != kPermittedTag && part.identifier != kExcludedTag) break;
        // The context tag stands in place of the SEQUENCE tag, so the content of the part is
        // directly the run of GeneralSubtree elements.
        const int rc = zi_nc_parse_names(part.content, part.contentLength, true,
                                         part.identifier == kPermittedTag ? permitted : excluded);
        if (rc != 0) return rc;
    }
    return 0;
}

int zi_nc_read(Z_LIB_CTX* lib, Z_CERT* certificate, ZiSubtreeSet* permitted, ZiSubtreeSet* excluded) {
    ZiNcBytes value;
    bool present = false;
    const int rc =
        zi_policy_extension_value(lib, certificate, kNameConstraintsOid, sizeof kNameConstraintsOid, &value, &present);
    // Without the extension the sets stay as the caller passed them, and the result is 0.
    if (rc != 0 || !present) return rc;
    return zi_nc_split(value.data(), static_cast<std::uint32_t>(value.size()), permitted, excluded);
}

int zi_nc_merge(const ZiSubtreeSet& permitted, const ZiSubtreeSet& excluded, ZiSubtreeSet* accumulatedPermitted,
                ZiSubtreeSet* accumulatedExcluded) {
    for (std::int32_t form = 0; form < ZI_NC_FORMS; ++form) {
        const auto f = static_cast<std::size_t>(form);
        const std::vector<ZiNcBytes>& mine = permitted.lists[f];
        std::vector<ZiNcBytes>& held = accumulatedPermitted->lists[f];
        // The flag in none is lasting: once an intersection came out empty, later permitted
        // subtrees cannot open the form again.
        if (!mine.empty() && accumulatedPermitted->none[f]) {
            // Nothing of this form was permitted before; nothing is now.
        } else if (!mine.empty() && held.empty()) {
            // An empty held list means no limit so far, so the first permitted subtrees of a form
            // are taken over whole.
            held = mine;
        } else if (!mine.empty()) {
            // The intersection: the new subtrees within the old ones, and the old ones within the new.
            std::vector<ZiNcBytes> kept;
            // With example.com held and a.example.com and other.org new, this loop keeps
            // a.example.com; the next finds example.com within neither new subtree, so
            // a.example.com alone remains.
            for (const ZiNcBytes& subtree : mine) {
                bool yes = false;
                const int rc = within(held, subtree, form, &yes);
                if (rc != 0) return rc;
                if (yes) kept.push_back(subtree);
            }
            for (const ZiNcBytes& subtree : held) {
                bool yes = false;
                const int rc = within(mine, subtree, form, &yes);
                if (rc != 0) return rc;
                // A subtree present in both lists passes both loops; the search keeps it from
                // being entered twice.
                if (yes && std::find(kept.begin(), kept.end(), subtree) == kept.end()) kept.push_back(subtree);
            }
            // Replaced after both loops, since they still read the old list.
            held = kept;
            accumulatedPermitted->none[f] = kept.empty();
        }
        // Excluded subtrees form a union, and one already covered by a held subtree is left out as
        // it would add nothing.
        for (const ZiNcBytes& subtree : excluded.lists[f]) {
            bool yes = false;
            if (!accumulatedExcluded->lists[f].empty()) {
                const int rc = within(accumulatedExcluded->lists[f], subtree, form, &yes);
                // Without a rule for the form, coverage cannot be decided; yes stays false and the
                // subtree is added, which loses no exclusion. The permitted intersection above has
                // no such fallback and passes the error on.
                if (rc != 0 && rc != Z_ERR_NOT_IMPLEMENTED) return rc;
            }
            if (!yes) accumulatedExcluded->lists[f].push_back(subtree);
        }
    }
    return 0;
}

int zi_nc_check(Z_LIB_CTX* lib, Z_CERT* certificate, const ZiSubtreeSet& permitted, const ZiSubtreeSet& excluded,
                bool* violation) {
    *violation = false;
    ZiNcBytes value;
    bool present = false;
    int rc = zi_policy_extension_value(lib, certificate, kSubjectAltNameOid, sizeof kSubjectAltNameOid, &value, &present);
    if (rc != 0) return rc;
    if (present) {
        ZiDerElement names;
        if (zi_der_read(value.data(), static_cast<std::uint32_t>(value.size()), &names) != 0 ||
            names.identifier != ZI_DER_SEQUENCE)
            return Z_ERR_BAD_DATA;
        ZiSubtreeSet alternative;
        rc = zi_nc_parse_names(names.content, names.contentLength, false, &alternative);
        if (rc != 0) return rc;
        // The first name that breaks a constraint ends the check; later names are not looked at.
        for (std::int32_t form = 0; form < ZI_NC_FORMS && !*violation; ++form) {
            for (const ZiNcBytes& name : alternative.lists[static_cast<std::size_t>(form)]) {
                rc = keepsTo(permitted, excluded, form, name.data(), name.size(), violation);
                if (rc != 0 || *violation) return rc;
            }
        }
    }
    ZiNcBytes subject;
    std::vector<ZiNcBytes> emails;
    rc = subjectOf(certificate, &subject, &emails);
    if (rc != 0) return rc;
    // E-mail addresses in the subject fall under the rfc822Name rule whether or not the
    // certificate has alternative names.
    for (const ZiNcBytes& email : emails) {
        rc = keepsTo(permitted, excluded, ZI_NC_RFC822, email.data(), email.size(), violation);
        if (rc != 0 || *violation) return rc;
    }
    std::vector<ZiDerElement> rdns;
    if (!rdnsOf(subject.data(), subject.size(), &rdns)) return Z_ERR_BAD_DATA;
    if (rdns.empty()) return 0;  // an empty subject has nothing to check
    return keepsTo(permitted, excluded, ZI_NC_DIRECTORY, subject.data(), subject.size(), violation);
}

int zi_verify_stat_name_constraints(void*, Z_VERIFY_CTX* ctx, Z_STACK* walked) {
    if (ctx == nullptr || walked == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t count = walked->count;
    if (count < 1) return 0;
    Z_VERIFY_PARAMS* params = nullptr;
    Z_LIB_CTX* lib = nullptr;
    int rc = zi_verify_ctx_get_params(ctx, &params);
    if (rc == 0) rc = zi_verify_params_get_info(params, Z_VERIFY_PARAMS_LIB_CTX, &lib);
    if (rc != 0) return rc;
    const auto certificateAt = [walked](std::int32_t index, Z_CHAIN_ENTRY** entry) {
        *entry = static_cast<Z_CHAIN_ENTRY*>(walked->data[index]);
        Z_CERT* certificate = nullptr;
        return zi_chain_entry_get_info(*entry, Z_CHAIN_INFO_CERT, &certificate) == 0 ? certificate : nullptr;
    };
    try {
        ZiSubtreeSet permitted;
        ZiSubtreeSet excluded;
        Z_CHAIN_ENTRY* entry = nullptr;
        // Index 0 is the target and the last index the anchor. The anchor's constraints start the
        // sets, but its own names are not checked.
        Z_CERT* anchor = certificateAt(count - 1, &entry);
        if (anchor == nullptr) return Z_ERR_NULL_ARG;
        rc = zi_nc_read(lib, anchor, &permitted, &excluded);
        for (std::int32_t j = count - 2; rc == 0 && j >= 0; --j) {
            Z_CERT* certificate = certificateAt(j, &entry);
            if (certificate == nullptr) return Z_ERR_NULL_ARG;
            // A self-issued certificate above index 0 is spared the check, yet its constraints are
            // still merged below. At index 0 the check takes place in either case.
            if (!(zi_cert_is_self_issued(certificate) && j > 0)) {
                bool violation = false;
                rc = zi_nc_check(lib, certificate, permitted, excluded, &violation);
                if (rc != 0) break;
                if (violation) {
                    // A violation is a finding and not a failure of this function: it is recorded
                    // on the chain entry and in the context with position j, and the return value
                    // tells whether the recording worked. The walk ends here.
                    rc = zi_chain_entry_set_state(entry, Z_VERIFY_NAME_CONSTRAINTS);
                    if (rc == 0) rc = zi_verify_ctx_set_error(ctx, Z_VERIFY_NAME_CONSTRAINTS, j);
                    return rc;
                }
            }
            // Nothing lies below index 0, so its own constraints are not read.
            if (j == 0) break;
            ZiSubtreeSet addedPermitted;
            ZiSubtreeSet addedExcluded;
            // zi_nc_read appends to the sets it gets, so each certificate starts with fresh ones
            // and the accumulated sets change through the merge.
            rc = zi_nc_read(lib, certificate, &addedPermitted, &addedExcluded);
            if (rc == 0) rc = zi_nc_merge(addedPermitted, addedExcluded, &permitted, &excluded);
        }
    } catch (...) {
        // Vectors grow in the merge, the parsing and the subject handling without local handlers;
        // their exceptions end here as an error code.
        return Z_ERR_ALLOC_FAILURE;
    }
    return rc;
}
