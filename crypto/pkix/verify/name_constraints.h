#pragma once

// Name constraints of a validated chain (RFC 5280 6.1.3 (b), (c) and 6.1.4 (g)): the permitted
// and excluded subtrees accumulated from the anchor down, and the names of each certificate
// below checked against them. Host names (dNSName, the domain of an rfc822Name, the host of a
// URI) compare without regard to letter case; a directoryName is within a subtree when the
// subtree's RDNs are a leading part of the name's RDNs, each RDN compared by its DER.

#include <array>
#include <cstdint>
#include <vector>

struct Z_LIB_CTX;
struct Z_CERT;

// GeneralName forms by tag number.
enum : std::int32_t {
    ZI_NC_OTHER_NAME = 0,
    ZI_NC_RFC822 = 1,
    ZI_NC_DNS = 2,
    ZI_NC_X400 = 3,
    ZI_NC_DIRECTORY = 4,
    ZI_NC_EDI_PARTY = 5,
    ZI_NC_URI = 6,
    ZI_NC_IP = 7,
    ZI_NC_REGISTERED_ID = 8,
    ZI_NC_FORMS = 9,
};

using ZiNcBytes = std::vector<std::uint8_t>;

// Nine lists of GeneralName content octets by form; an empty list leaves its form unconstrained
// unless `none` says the intersection of permitted subtrees left nothing of that form.
struct ZiSubtreeSet {
    std::array<std::vector<ZiNcBytes>, ZI_NC_FORMS> lists;
    std::array<bool, ZI_NC_FORMS> none{};
};

// Adds each GeneralName of the content run (the elements of a GeneralNames SEQUENCE, or the
// bases of GeneralSubtrees when `subtrees`) to the list of its form; names of forms above 8 are
// skipped. 10022 for a malformed element.
[[nodiscard]] int zi_nc_parse_names(const std::uint8_t* data, std::uint32_t length, bool subtrees, ZiSubtreeSet* out);
// The permitted ([0]) and excluded ([1]) parts of a NameConstraints value; 10001 for three or
// more elements, 10022 for a malformed one.
[[nodiscard]] int zi_nc_split(const std::uint8_t* value, std::uint32_t length, ZiSubtreeSet* permitted,
                              ZiSubtreeSet* excluded);
// The certificate's constraints (both empty when it has none).
[[nodiscard]] int zi_nc_read(Z_LIB_CTX* lib, Z_CERT* certificate, ZiSubtreeSet* permitted, ZiSubtreeSet* excluded);
// *matched = whether the value is within any subtree of the list under the form's rule. Forms 0,
// 3, 5 and 8 have no rule: 10010. 10022 for a directory name or constraint that does not decode.
[[nodiscard]] int zi_nc_match(const std::vector<ZiNcBytes>& list, const std::uint8_t* value, std::uint32_t length,
                              std::int32_t form, bool* matched);
// The host of a URI (after "//", without userinfo and port, percent escapes decoded); false for
// no host or a bad escape.
[[nodiscard]] bool zi_nc_uri_host(const std::uint8_t* uri, std::uint32_t length, ZiNcBytes* host);
// Merges a certificate's constraints into the accumulated sets.
[[nodiscard]] int zi_nc_merge(const ZiSubtreeSet& permitted, const ZiSubtreeSet& excluded,
                              ZiSubtreeSet* accumulatedPermitted, ZiSubtreeSet* accumulatedExcluded);
// Whether the certificate's names (subject alternative names, an e-mail address in the subject,
// the subject) keep to the sets: *violation set when one does not.
[[nodiscard]] int zi_nc_check(Z_LIB_CTX* lib, Z_CERT* certificate, const ZiSubtreeSet& permitted,
                              const ZiSubtreeSet& excluded, bool* violation);
