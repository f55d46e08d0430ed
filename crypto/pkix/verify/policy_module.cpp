// The policy state module: certificate-policy processing over the walked chain, from the
// certificate below the anchor down to the target, with the valid-policy tree.

#include "policy_module.h"

#include "asn1/der_cursor.h"
#include "cert/cert_methods.h"
#include "cert/extensions/cert_ext.h"
#include "z_cert_io.h"
#include "z_data.h"
#include "z_err.h"

#include <algorithm>

namespace {

// Processes certificate policies over a walked chain with a tree whose level i belongs to the i-th
// certificate below the anchor. zi_verify_stat_pkix_policy sets up a PolicyWalk with the tree and
// three counters and calls step from index count - 2 down to 0. A step decodes the extensions,
// each fetched by zi_policy_extension_value and handed to its parser, then grows the tree, applies
// mappings and lowers the counters; at index 0 it intersects the tree with the initial policy set.
// A policy failure is kept in outcome, apart from the error codes, and posted to the context at
// the end.
constexpr std::uint8_t kPoliciesOid[] = {0x55, 0x1D, 0x20};
constexpr std::uint8_t kMappingsOid[] = {0x55, 0x1D, 0x21};
constexpr std::uint8_t kConstraintsOid[] = {0x55, 0x1D, 0x24};
constexpr std::uint8_t kInhibitAnyOid[] = {0x55, 0x1D, 0x36};

// Four content bytes are as many as the std::uint32_t accumulators of the parsers can take in.
constexpr std::uint32_t kMaxSkipBytes = 4;
constexpr std::uint8_t kTagNumberMask = 0x1F;
constexpr std::uint8_t kClassMask = 0xC0;
constexpr std::uint8_t kContextClass = 0x80;

// Error posted when the policy constraints cannot be read or anyPolicy is mapped.
constexpr std::uint32_t kLibraryCert = 35;
constexpr std::uint32_t kFunctionPolicy = 131;
constexpr std::uint32_t kReasonBadConstraints = 126;
constexpr std::uint32_t kReasonAnyMapped = 145;
constexpr const char* kSourcePath = "common/verify/stat_pkix_policy";
constexpr std::int32_t kLineBadConstraints = 481;
constexpr std::int32_t kLineAnyMapped = 503;

// Reads the elements of a SEQUENCE value into a list; Z_ERR_BAD_DATA for another tag or a bad
// header anywhere.
[[nodiscard]] int elements(const std::uint8_t* data, std::uint32_t length, std::vector<ZiDerElement>* out) {
    ZiDerElement outer;
    int rc = zi_der_read(data, length, &outer);
    if (rc != 0) return rc;
    // Bytes after the SEQUENCE are refused. An empty SEQUENCE is accepted and gives an empty list,
    // so callers that need an element test for that themselves.
    if (outer.identifier != ZI_DER_SEQUENCE || outer.total() != length) return Z_ERR_BAD_DATA;
    ZiDerCursor cursor(outer);
    while (!cursor.atEnd()) {
        ZiDerElement element;
        rc = cursor.next(&element);
        if (rc != 0) return rc;
        try {
            out->push_back(element);
        } catch (...) {
            return Z_ERR_ALLOC_FAILURE;
        }
    }
    return 0;
}

[[nodiscard]] int oidValue(const ZiDerElement& element, ZiPolicyValue* out) {
    // An empty OID is refused first, so a null from zi_policy_value can be reported as a failed
    // allocation.
    if (element.identifier != ZI_DER_OID || element.contentLength == 0) return Z_ERR_BAD_DATA;
    *out = zi_policy_value(element.content, element.contentLength);
    return *out != nullptr ? 0 : Z_ERR_ALLOC_FAILURE;
}

// valid is the policy the node stands for; expected is what the next certificate must name to get
// a child below it. The callers pass the same policy for both, except when a mapping creates the
// node.
[[nodiscard]] int addChild(ZiPolicyTree* tree, ZiPolicyNode* parent, const ZiPolicyValue& valid,
                           const ZiPolicyValue& qualifiers, const ZiPolicyValue& expected, std::int32_t depth) {
    ZiPolicyNode* node = zi_policy_node_new(valid, qualifiers, expected);
    if (node == nullptr) return Z_ERR_ALLOC_FAILURE;
    return zi_policy_tree_add_child(tree, parent, node, depth);
}

bool expects(const ZiPolicyNode* node, const ZiPolicyValue& policy) {
    return std::any_of(node->expected.begin(), node->expected.end(),
                       [&policy](const ZiPolicyValue& value) { return zi_policy_equal(value, policy); });
}

bool hasChildWith(const ZiPolicyNode* node, const ZiPolicyValue& policy) {
    return std::any_of(node->children.begin(), node->children.end(),
                       [&policy](const ZiPolicyNode* child) { return zi_policy_equal(child->valid, policy); });
}

// The last node of the level whose valid policy is anyPolicy, or null.
ZiPolicyNode* lastAnyNode(const ZiPolicyTree* tree, std::int32_t depth) {
    // Searched from the back, so the node added last is found first if the level has several.
    const std::vector<ZiPolicyNode*>& level = zi_policy_tree_level(tree, depth);
    for (auto it = level.rbegin(); it != level.rend(); ++it) {
        if (zi_policy_is_any((*it)->valid)) return *it;
    }
    return nullptr;
}

bool inSet(const std::vector<ZiPolicyValue>& set, const ZiPolicyValue& policy) {
    return std::any_of(set.begin(), set.end(), [&policy](const ZiPolicyValue& v) { return zi_policy_equal(v, policy); });
}

// Null stands for an entry whose certificate cannot be had; the driver turns it into
// Z_ERR_NULL_ARG.
Z_CERT* certificateOf(Z_STACK* walked, std::int32_t index) {
    Z_CERT* certificate = nullptr;
    auto* entry = static_cast<Z_CHAIN_ENTRY*>(walked->data[index]);
    if (zi_chain_entry_get_info(entry, Z_CHAIN_INFO_CERT, &certificate) != 0) return nullptr;
    return certificate;
}

// The context's initial policy set as values.
[[nodiscard]] int initialSet(Z_VERIFY_CTX* ctx, std::vector<ZiPolicyValue>* out) {
    Z_STACK* set = nullptr;
    int rc = zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_POLICY_SET, &set);
    // Without a set in the context the list stays empty, which zi_policy_intersect reads as any
    // policy being acceptable.
    if (rc != 0 || set == nullptr) return rc;
    for (std::int32_t i = 0; i < set->count; ++i) {
        const auto* policy = static_cast<const Z_BSTR*>(set->data[i]);
        // Null or empty entries are passed over without an error.
        if (policy == nullptr || policy->length <= 0 || policy->data == nullptr) continue;
        ZiPolicyValue value = zi_policy_value(policy->data, static_cast<std::uint32_t>(policy->length));
        if (value == nullptr) return Z_ERR_ALLOC_FAILURE;
        try {
            out->push_back(value);
        } catch (...) {
            return Z_ERR_ALLOC_FAILURE;
        }
    }
    return 0;
}

std::int32_t setting(Z_VERIFY_CTX* ctx, std::int32_t id) {
    std::int32_t value = 0;
    // A setting that cannot be read counts as 0, that is, as switched off.
    return zi_verify_ctx_get_info(ctx, id, &value) == 0 ? value : 0;
}

void decrement(std::int32_t* value) {
    // The counters stop at 0, the value at which their restriction takes effect, and so stay in
    // force once they get there.
    if (*value > 0) --*value;
}

void lower(std::int32_t* value, std::int32_t limit) {
    // -1 means that the certificate gives no limit. A limit can tighten a counter but not loosen
    // it: from 3, a limit of 1 gives 1, and a limit of 5 leaves 3.
    if (limit != -1 && limit < *value) *value = limit;
}

// A reason of 0 means that nothing was found; position is the chain index reported with the
// reason.
struct Outcome {
    std::int32_t reason = 0;
    std::int32_t position = 0;
};

// Steps 2 (a) to (g) for the certificate at index k; `stop` ends the walk (to the final check),
// `direct` skips the final check as well.
struct PolicyWalk {
    Z_VERIFY_CTX* ctx;
    Z_LIB_CTX* lib;
    ZiPolicyTree* tree;
    // The number of certificates below the anchor, and so the deepest level of the tree.
    std::int32_t n;
    // At 0 an explicit policy is required, and a tree without a root becomes a failure.
    std::int32_t explicitPolicy;
    // At 0 mappings are no longer followed: zi_policy_apply_mappings deletes the mapped nodes
    // instead.
    std::int32_t policyMapping;
    // At 0 anyPolicy in a certificate is no longer expanded, except in a self-issued one above the
    // target.
    std::int32_t inhibitAny;
    std::vector<ZiPolicyValue> initial;
    Outcome outcome;

    [[nodiscard]] int step(Z_CERT* certificate, std::int32_t k, bool* stop, bool* direct) {
        // In a chain of four, n is 3: index 2 just below the anchor gives level 1, and the target
        // at index 0 gives level 3.
        const std::int32_t i = n - k;  // 1 for the certificate below the anchor, n for the target
        const bool selfIssued = zi_cert_is_self_issued(certificate);
        std::vector<ZiPolicyInfo> policies;
        bool present = false;
        int rc = zi_policy_decode_policies(lib, certificate, &policies, &present);
        if (rc != 0) return rc;
        if (present) {
            const bool anyAllowed = inhibitAny > 0 || (k > 0 && selfIssued);
            rc = zi_policy_process_cert(tree, policies, i, anyAllowed);
            if (rc != 0) return rc;
            // This has to follow zi_policy_process_cert, which reads the expected policies of
            // level i - 1 to place the new nodes.
            zi_policy_tree_clear_expected(tree, i - 1);
            // An empty tree alone does not stop the walk; it is a failure once an explicit policy
            // is required, here or at a later certificate.
            if (explicitPolicy == 0 && tree->root == nullptr) {
                outcome = {Z_VERIFY_POLICY_EMPTY, k};
                *stop = true;
                return 0;
            }
        } else {
            // Without policies the tree is gone for good, but the walk goes on: a policy
            // constraint further down can still require an explicit policy that no longer exists.
            if (tree->root != nullptr) zi_policy_tree_delete(tree, tree->root, 0);
            if (explicitPolicy == 0) {
                outcome = {Z_VERIFY_POLICY_MISSING, k};
                *stop = true;
                return 0;
            }
        }
        ZiPolicyConstraints constraints;
        bool constrained = false;
        rc = zi_policy_decode_constraints(lib, certificate, &constraints, &constrained);
        // The parser gives this code when the value is not a SEQUENCE of one or two elements. It
        // becomes a bad-extension finding on the certificate, while other errors leave the
        // function as they are.
        if (rc == Z_ERR_NOT_AVAILABLE) {
            static_cast<void>(zi_cert_put_error(certificate, kLibraryCert, kFunctionPolicy, kReasonBadConstraints,
                                                kSourcePath, kLineBadConstraints));
            outcome = {Z_VERIFY_BAD_EXTENSION, k};
            *stop = *direct = true;
            return 0;
        }
        if (rc != 0) return rc;
        // Mappings and counters shape what is demanded of the certificates below, so they are
        // handled above the target alone.
        if (k > 0) {
            std::vector<ZiPolicyMapping> pairs;
            bool mapped = false;
            rc = zi_policy_decode_mappings(lib, certificate, &pairs, &mapped);
            if (rc != 0) return rc;
            // Checked before the tree is touched, so a mapping to or from anyPolicy changes no
            // node.
            if (mapped && zi_policy_mappings_are_valid(pairs) == 0) {
                static_cast<void>(zi_cert_put_error(certificate, kLibraryCert, kFunctionPolicy, kReasonAnyMapped,
                                                    kSourcePath, kLineAnyMapped));
                outcome = {Z_VERIFY_BAD_EXTENSION, k};
                *stop = *direct = true;
                return 0;
            }
            if (mapped) {
                // Takes policyMapping as the certificates above left it; an inhibitMapping in this
                // certificate is applied further down and so governs the ones below.
                rc = zi_policy_apply_mappings(tree, pairs, policies, i, policyMapping);
                if (rc != 0) return rc;
            }
            // Self-issued certificates do not use up any of the remaining path.
            if (!selfIssued) {
                decrement(&explicitPolicy);
                decrement(&policyMapping);
                decrement(&inhibitAny);
            }
            // The limits come after the decrement because they count from the next certificate:
            // explicitPolicy 5 drops to 4, and requireExplicit 2 then makes it 2. In the other
            // order it would end at 1.
            if (constrained) {
                lower(&explicitPolicy, constraints.requireExplicit);
                lower(&policyMapping, constraints.inhibitMapping);
            }
            // Stays -1 without the extension, and lower then leaves inhibitAny unchanged.
            std::int32_t skip = -1;
            rc = zi_policy_decode_inhibit_any(lib, certificate, &skip);
            if (rc != 0) return rc;
            lower(&inhibitAny, skip);
            return 0;
        }
        // The target counts down once more, self-issued or not. Of its own constraints a
        // requireExplicit of 0 alone has an effect, as larger values concern certificates that
        // would follow. The driver reads the counter after the walk.
        decrement(&explicitPolicy);
        if (constrained && constraints.requireExplicit == 0) explicitPolicy = 0;
        return zi_policy_intersect(tree, initial, n);
    }
};

}  // namespace

int zi_policy_extension_value(Z_LIB_CTX* lib, Z_CERT* certificate, const std::uint8_t* oid, std::uint32_t oidLength,
                              std::vector<std::uint8_t>* value, bool* present) {
    if (certificate == nullptr || oid == nullptr || value == nullptr || present == nullptr) return Z_ERR_NULL_ARG;
    *present = false;
    value->clear();
    Z_EXT* extension = nullptr;
    int rc = Z_EXT_new(lib, nullptr, 0, &extension);
    if (rc != 0) return rc;
    // The OID is set on an empty extension object, which then serves as the search key for the
    // certificate. Z_DATA holds a pointer to non-const bytes, hence the cast.
    Z_DATA id{oidLength, const_cast<std::uint8_t*>(oid)};
    Z_DATA found{};
    rc = Z_EXT_set_info(extension, ZI_EXT_INFO_OID, &id);
    if (rc == 0) rc = Z_CERT_get_info(certificate, Z_CERT_INFO_EXTENSION, extension);
    // A missing extension is an ordinary result: 0, with *present false and an empty value.
    if (rc == Z_ERR_NOT_FOUND) {
        static_cast<void>(Z_EXT_free(extension));
        return 0;
    }
    if (rc == 0) rc = Z_EXT_get_info(extension, ZI_EXT_INFO_VALUE, &found);
    if (rc == 0) {
        try {
            // The bytes are copied out before the extension is freed, so the result does not lean
            // on its lifetime. *present is set after the copy and stays false if the allocation
            // throws.
            value->assign(found.data, found.data + found.length);
            *present = true;
        } catch (...) {
            rc = Z_ERR_ALLOC_FAILURE;
        }
    }
    static_cast<void>(Z_EXT_free(extension));
    return rc;
}

int zi_policy_parse_policies(const std::uint8_t* value, std::uint32_t length, std::vector<ZiPolicyInfo>* out) {
    std::vector<ZiDerElement> items;
    int rc = elements(value, length, &items);
    if (rc != 0) return Z_ERR_BAD_DATA;
    // The extension has to name at least one policy.
    if (items.empty()) return Z_ERR_BAD_DATA;
    for (const ZiDerElement& item : items) {
        std::vector<ZiDerElement> parts;
        // Passes the whole item, header included, because elements reads the SEQUENCE header
        // itself. One part is a bare policy OID; a second one holds the qualifiers.
        if (elements(item.start, item.total(), &parts) != 0 || parts.empty() || parts.size() > 2) return Z_ERR_BAD_DATA;
        ZiPolicyInfo info;
        rc = oidValue(parts[0], &info.policy);
        if (rc != 0) return rc;
        if (parts.size() == 2) {
            // Qualifiers are kept as a complete element with its header, while an OID is stored as
            // content octets. Without a second part the qualifiers are not set.
            info.qualifiers = zi_policy_value(parts[1].start, parts[1].total());
            if (info.qualifiers == nullptr) return Z_ERR_ALLOC_FAILURE;
        }
        try {
            out->push_back(info);
        } catch (...) {
            return Z_ERR_ALLOC_FAILURE;
        }
    }
    return 0;
}

int zi_policy_parse_mappings(const std::uint8_t* value, std::uint32_t length, std::vector<ZiPolicyMapping>* out) {
    std::vector<ZiDerElement> items;
    if (elements(value, length, &items) != 0 || items.empty()) return Z_ERR_BAD_DATA;
    for (const ZiDerElement& item : items) {
        std::vector<ZiDerElement> parts;
        // A pair is exactly two OIDs, the issuer's policy first and the subject's second.
        if (elements(item.start, item.total(), &parts) != 0 || parts.size() != 2) return Z_ERR_BAD_DATA;
        ZiPolicyMapping pair;
        int rc = oidValue(parts[0], &pair.issuerPolicy);
        if (rc == 0) rc = oidValue(parts[1], &pair.subjectPolicy);
        if (rc != 0) return rc;
        try {
            out->push_back(pair);
        } catch (...) {
            return Z_ERR_ALLOC_FAILURE;
        }
    }
    return 0;
}

int zi_policy_parse_constraints(const std::uint8_t* value, std::uint32_t length, ZiPolicyConstraints* out) {
    std::vector<ZiDerElement> items;
    const int rc = elements(value, length, &items);
    // Running out of memory is kept apart, since the next line turns all other failures into the
    // code that step reports as a bad extension.
    if (rc == Z_ERR_ALLOC_FAILURE) return rc;
    if (rc != 0 || items.empty() || items.size() > 2) return Z_ERR_NOT_AVAILABLE;
    for (const ZiDerElement& item : items) {
        const std::uint32_t tag = item.identifier & kTagNumberMask;
        // Tag 0 is requireExplicit and tag 1 inhibitMapping. A field whose element is absent keeps
        // the value the caller gave it.
        if ((item.identifier & kClassMask) != kContextClass || tag > 1) return Z_ERR_BAD_DATA;
        if (item.contentLength > kMaxSkipBytes) return Z_ERR_BAD_LENGTH;
        std::uint32_t number = 0;
        // Big-endian: the content 01 02 gives (1 << 8) | 2 = 258, and empty content gives 0.
        for (std::uint32_t b = 0; b < item.contentLength; ++b) number = (number << 8) | item.content[b];
        (tag == 0 ? out->requireExplicit : out->inhibitMapping) = static_cast<std::int32_t>(number);
    }
    return 0;
}

int zi_policy_parse_inhibit_any(const std::uint8_t* value, std::uint32_t length, std::int32_t* out) {
    ZiDerElement number;
    if (zi_der_read(value, length, &number) != 0 || number.identifier != ZI_DER_INTEGER) return Z_ERR_BAD_DATA;
    // A longer number would push its leading bytes out of the 32-bit accumulator, so it is
    // refused.
    if (number.contentLength > kMaxSkipBytes) return Z_ERR_BAD_RANGE;
    std::uint32_t skip = 0;
    for (std::uint32_t b = 0; b < number.contentLength; ++b) skip = (skip << 8) | number.content[b];
    *out = static_cast<std::int32_t>(skip);
    return 0;
}

int zi_policy_decode_policies(Z_LIB_CTX* lib, Z_CERT* certificate, std::vector<ZiPolicyInfo>* out, bool* present) {
    std::vector<std::uint8_t> value;
    const int rc = zi_policy_extension_value(lib, certificate, kPoliciesOid, sizeof kPoliciesOid, &value, present);
    // An absent extension leaves the list untouched with result 0; the caller has to look at
    // *present to tell this from a decoded one.
    if (rc != 0 || !*present) return rc;
    return zi_policy_parse_policies(value.data(), static_cast<std::uint32_t>(value.size()), out);
}

int zi_policy_decode_mappings(Z_LIB_CTX* lib, Z_CERT* certificate, std::vector<ZiPolicyMapping>* out, bool* present) {
    std::vector<std::uint8_t> value;
    const int rc = zi_policy_extension_value(lib, certificate, kMappingsOid, sizeof kMappingsOid, &value, present);
    if (rc != 0 || !*present) return rc;
    return zi_policy_parse_mappings(value.data(), static_cast<std::uint32_t>(value.size()), out);
}

int zi_policy_decode_constraints(Z_LIB_CTX* lib, Z_CERT* certificate, ZiPolicyConstraints* out, bool* present) {
    std::vector<std::uint8_t> value;
    const int rc =
        zi_policy_extension_value(lib, certificate, kConstraintsOid, sizeof kConstraintsOid, &value, present);
    if (rc != 0 || !*present) return rc;
    return zi_policy_parse_constraints(value.data(), static_cast<std::uint32_t>(value.size()), out);
}

int zi_policy_decode_inhibit_any(Z_LIB_CTX* lib, Z_CERT* certificate, std::int32_t* out) {
    std::vector<std::uint8_t> value;
    bool present = false;
    *out = -1;
    // Unlike the other decoders this one has no present flag for its caller: the -1 set above
    // stands for an absent extension.
    const int rc = zi_policy_extension_value(lib, certificate, kInhibitAnyOid, sizeof kInhibitAnyOid, &value, &present);
    if (rc != 0 || !present) return rc;
    return zi_policy_parse_inhibit_any(value.data(), static_cast<std::uint32_t>(value.size()), out);
}

int zi_policy_mappings_are_valid(const std::vector<ZiPolicyMapping>& pairs) {
    for (const ZiPolicyMapping& pair : pairs) {
        // One anyPolicy on either side of a pair makes the whole extension invalid.
        if (zi_policy_is_any(pair.issuerPolicy) || zi_policy_is_any(pair.subjectPolicy)) return 0;
    }
    return 1;
}

bool zi_cert_is_self_issued(Z_CERT* certificate) {
    Z_CERT_NAME* subject = nullptr;
    Z_CERT_NAME* issuer = nullptr;
    bool same = false;
    // If either name cannot be had, the certificate counts as not self-issued, and so uses up path
    // length in step. Both handles start as null, so the frees below release just what was
    // obtained.
    if (zi_cert_get_name(certificate, nullptr, Z_CERT_INFO_SUBJECT, 0, &subject) == 0 &&
        zi_cert_get_name(certificate, nullptr, Z_CERT_INFO_ISSUER, 0, &issuer) == 0)
        same = Z_CERT_NAME_is_equal(subject, issuer) == 1;
    if (subject != nullptr) static_cast<void>(Z_CERT_free(subject));
    if (issuer != nullptr) static_cast<void>(Z_CERT_free(issuer));
    return same;
}

int zi_policy_process_cert(ZiPolicyTree* tree, const std::vector<ZiPolicyInfo>& policies, std::int32_t depth,
                           bool anyAllowed) {
    if (tree == nullptr) return Z_ERR_NULL_ARG;
    const ZiPolicyInfo* any = nullptr;
    // Copies: adding children never changes the parent level, but keep the walk independent of it.
    const std::vector<ZiPolicyNode*> parents = zi_policy_tree_level(tree, depth - 1);
    for (const ZiPolicyInfo& info : policies) {
        if (zi_policy_is_any(info.policy)) {
            // Set aside until the loop is done: the named policies must have their children first,
            // so that the expansion below can leave them out.
            any = &info;
            continue;
        }
        bool matched = false;
        for (ZiPolicyNode* parent : parents) {
            // Several parents may expect the same policy, and each of them gets a child.
            if (!expects(parent, info.policy)) continue;
            matched = true;
            const int rc = addChild(tree, parent, info.policy, info.qualifiers, info.policy, depth);
            if (rc != 0) return rc;
        }
        if (matched) continue;
        // No parent expects this policy, so it goes below an anyPolicy node of the level above. If
        // there is none, the policy enters the tree nowhere.
        ZiPolicyNode* anyParent = lastAnyNode(tree, depth - 1);
        if (anyParent != nullptr) {
            const int rc = addChild(tree, anyParent, info.policy, info.qualifiers, info.policy, depth);
            if (rc != 0) return rc;
        }
    }
    if (any != nullptr && anyAllowed) {
        for (ZiPolicyNode* parent : parents) {
            const std::vector<ZiPolicyValue> expected = parent->expected;
            for (const ZiPolicyValue& value : expected) {
                // If a parent expects A and B and the certificate lists A and anyPolicy, A already
                // has its child from the first loop, and B alone is added here, with the
                // qualifiers of anyPolicy.
                if (hasChildWith(parent, value)) continue;
                const int rc = addChild(tree, parent, value, any->qualifiers, value, depth);
                if (rc != 0) return rc;
            }
        }
    }
    // Done after both loops, when it is settled which parents stayed without a child. This can
    // leave the tree without a root, which step tests for.
    zi_policy_tree_prune(tree, depth - 1);
    return 0;
}

int zi_policy_apply_mappings(ZiPolicyTree* tree, const std::vector<ZiPolicyMapping>& pairs,
                             const std::vector<ZiPolicyInfo>& policies, std::int32_t depth, std::int32_t policyMapping) {
    if (tree == nullptr) return Z_ERR_NULL_ARG;
    if (policyMapping == 0) {
        bool deleted = false;
        for (const ZiPolicyMapping& pair : pairs) {
            // A copy, because deleting a node changes the level that is being walked.
            const std::vector<ZiPolicyNode*> level = zi_policy_tree_level(tree, depth);
            for (ZiPolicyNode* node : level) {
                if (!zi_policy_equal(node->valid, pair.issuerPolicy)) continue;
                zi_policy_tree_delete(tree, node, depth);
                deleted = true;
            }
        }
        // Parents can lose their last child by the deletions, so pruning starts one level up;
        // without a deletion there is nothing to clear away.
        if (deleted) zi_policy_tree_prune(tree, depth - 1);
        return 0;
    }
    // All affected nodes are cleared before one is filled. With the pairs A to X and A to Y the
    // loop below collects X and Y; clearing pair by pair would lose X.
    for (const ZiPolicyMapping& pair : pairs) {
        for (ZiPolicyNode* node : zi_policy_tree_level(tree, depth)) {
            if (zi_policy_equal(node->valid, pair.issuerPolicy)) node->expected.clear();
        }
    }
    ZiPolicyValue anyQualifiers;
    for (const ZiPolicyInfo& info : policies) {
        // A node created for a mapping below takes the qualifiers this certificate gives for
        // anyPolicy.
        if (zi_policy_is_any(info.policy)) anyQualifiers = info.qualifiers;
    }
    for (const ZiPolicyMapping& pair : pairs) {
        bool found = false;
        for (ZiPolicyNode* node : zi_policy_tree_level(tree, depth)) {
            if (!zi_policy_equal(node->valid, pair.issuerPolicy)) continue;
            found = true;
            try {
                node->expected.push_back(pair.subjectPolicy);
            } catch (...) {
                return Z_ERR_ALLOC_FAILURE;
            }
        }
        // An issuer policy without a node of its own can still be mapped if this level has an
        // anyPolicy node, which stands for it.
        if (found || lastAnyNode(tree, depth) == nullptr) continue;
        ZiPolicyNode* anyParent = lastAnyNode(tree, depth - 1);
        if (anyParent == nullptr) continue;
        // The new node becomes a child of the anyPolicy node one level up. It is valid for the
        // issuer's policy but expects the subject's, so the next certificate has to name the
        // latter.
        const int rc = addChild(tree, anyParent, pair.issuerPolicy, anyQualifiers, pair.subjectPolicy, depth);
        if (rc != 0) return rc;
    }
    return 0;
}

int zi_policy_intersect(ZiPolicyTree* tree, const std::vector<ZiPolicyValue>& initial, std::int32_t depth) {
    if (tree == nullptr) return Z_ERR_NULL_ARG;
    // An empty initial set and one holding just anyPolicy both accept whatever the tree contains,
    // so nothing is cut.
    const bool anyPolicy = initial.empty() || (initial.size() == 1 && zi_policy_is_any(initial[0]));
    if (tree->root == nullptr || anyPolicy) return 0;
    for (std::size_t i = tree->nodeSet.size(); i-- > 0;) {
        // One deletion may take several nodes out of nodeSet. If 8 nodes shrink to 5 at i = 7, the
        // indexes 6 and 5 are passed over and the walk goes on at 4.
        if (i >= tree->nodeSet.size()) continue;
        ZiPolicyNode* node = tree->nodeSet[i];
        if (inSet(initial, node->valid) || zi_policy_is_any(node->valid)) continue;
        // Its depth: one more than its parent's, counted from the root.
        std::int32_t at = 0;
        // Counts the steps up to the root, which is at depth 0, because zi_policy_tree_delete
        // needs the level of the node.
        for (const ZiPolicyNode* up = node->parent; up != nullptr; up = up->parent) ++at;
        zi_policy_tree_delete(tree, node, at);
    }
    ZiPolicyNode* anyLeaf = lastAnyNode(tree, depth);
    // An anyPolicy leaf is replaced by explicit nodes for the initial policies that nodeSet does
    // not name yet. The root has no parent to hang them on and is left as it is.
    if (anyLeaf != nullptr && anyLeaf->parent != nullptr) {
        ZiPolicyNode* parent = anyLeaf->parent;
        for (const ZiPolicyValue& policy : initial) {
            const bool named = std::any_of(tree->nodeSet.begin(), tree->nodeSet.end(), [&policy](const ZiPolicyNode* n) {
                return zi_policy_equal(n->valid, policy);
            });
            if (named) continue;
            const int rc = addChild(tree, parent, policy, anyLeaf->qualifiers, policy, depth);
            if (rc != 0) return rc;
        }
        // Deleted last, because its qualifiers are still read for the nodes that take its place.
        zi_policy_tree_delete(tree, anyLeaf, depth);
    }
    zi_policy_tree_prune(tree, depth - 1);
    return 0;
}

int zi_verify_stat_pkix_policy(void*, Z_VERIFY_CTX* ctx, Z_STACK* walked) {
    if (ctx == nullptr || walked == nullptr) return Z_ERR_NULL_ARG;
    const std::int32_t count = walked->count;
    Z_VERIFY_PARAMS* params = nullptr;
    Z_LIB_CTX* lib = nullptr;
    Z_MEM* mem = nullptr;
    int rc = zi_verify_ctx_get_params(ctx, &params);
    if (rc == 0) rc = zi_verify_params_get_info(params, Z_VERIFY_PARAMS_LIB_CTX, &lib);
    if (rc == 0) rc = zi_verify_ctx_get_info(ctx, Z_VERIFY_CTX_MEM, &mem);
    if (rc != 0) return rc;
    PolicyWalk run{ctx, lib, nullptr, count > 0 ? count - 1 : 0, 0, 0, 0, {}, {}};
    rc = zi_policy_tree_new(lib, mem, run.n, &run.tree);
    if (rc != 0) return Z_ERR_ALLOC_FAILURE;
    // One more than the certificates below the anchor, so a counter does not run out by itself: in
    // a chain of four it starts at 4, and three decrements leave 1.
    const std::int32_t total = count;  // the RFC's n + 1
    run.policyMapping = setting(ctx, Z_VERIFY_CTX_MAPPING_INHIBIT) != 0 ? 0 : total;
    run.explicitPolicy = setting(ctx, Z_VERIFY_CTX_EXPLICIT_POLICY) != 0 ? 0 : total;
    run.inhibitAny = setting(ctx, Z_VERIFY_CTX_ANY_POLICY_INHIBIT) != 0 ? 0 : total;
    // A failure here is not returned at once: rc keeps the loop from running, and the tree is
    // still freed below.
    rc = initialSet(ctx, &run.initial);
    bool direct = false;
    for (std::int32_t k = count - 2; rc == 0 && k >= 0; --k) {
        Z_CERT* certificate = certificateOf(walked, k);
        if (certificate == nullptr) {
            rc = Z_ERR_NULL_ARG;
            break;
        }
        bool stop = false;
        rc = run.step(certificate, k, &stop, &direct);
        // A stop comes with rc 0 and a filled outcome, so the code after the loop can tell it from
        // an error.
        if (stop) break;
    }
    if (rc == 0 && !direct) {
        // Catches a counter that reached 0 at the target itself. A finding made during the walk is
        // not overwritten.
        if (run.outcome.reason == 0 && run.explicitPolicy == 0 && run.tree->root == nullptr)
            run.outcome = {Z_VERIFY_POLICY_EMPTY, 0};
        if (run.tree->root != nullptr) rc = zi_policy_tree_output(ctx, run.tree);
    }
    // The loop and the final check leave by way of this line, so the tree is freed on errors too.
    // The outcome holds plain numbers and can be posted afterwards.
    zi_policy_tree_free(run.tree);
    // As with an error-free walk, the result is 0 when a policy failure was posted; the caller
    // learns of it from the context.
    if (rc == 0 && run.outcome.reason != 0) rc = zi_verify_ctx_set_error(ctx, run.outcome.reason, run.outcome.position);
    return rc;
}
