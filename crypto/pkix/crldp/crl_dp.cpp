// The distribution-points module: the value is decoded on demand into the extension's node
// tree, fields are read from and written into that tree, and the value is encoded again from it
// when it is next asked for.

#include "crl_dp.h"

#include "crl_dp_programs.h"

#include "asn1/der_cursor.h"
#include "dispatch/providers.h"
#include "z_err.h"

#include <cstring>

namespace {

// Gets and sets single fields of a distribution points extension through a node tree cached in
// extension->decoded. A get decodes the value into the tree once and then looks items up by ids
// computed from the point's index. A set changes the tree, raises the point count if needed and
// drops the encoded value, which leaves the tree as the only source until zi_crl_dp_build_value
// encodes it. ZI_EXT_OWNS_VALUE records whether the value's bytes are the extension's to free. The
// record at the end publishes these functions together with the revocation-list checks.
constexpr std::uint8_t kContextConstructed = 0xA0;
constexpr std::uint32_t kFullName = 0;
// Tag numbers of the two name forms; combined with kContextConstructed they give 0xA0 for a full
// name and 0xA1 for a relative one.
constexpr std::uint32_t kRelativeName = 1;
// Four octets fill the 32-bit mask in readReasons; a fifth would need a shift by 32, which is
// undefined.
constexpr std::uint32_t kMaxReasonOctets = 4;  // after the unused-bits octet
// The last allowed index, 4095, has 3 * 4095 + 2 = 12287 as its first item id.
constexpr std::int32_t kMaxPoints = 4096;  // keeps item ids and the encoder's loop small

Z_MEM* memoryOf(Z_EXT* extension) {
    Z_MEM* mem = nullptr;
    static_cast<void>(Z_EXT_get_info(extension, ZI_EXT_INFO_MEM, &mem));
    return mem;
}

// The tree, decoded from the value on first use and holding its own copies of the bytes.
[[nodiscard]] int decodedTree(Z_EXT* extension) {
    if (extension->decoded != nullptr) return 0;
    Z_NODE_TREE* tree = zi_node_tree_new(memoryOf(extension));
    if (tree == nullptr) return Z_ERR_ALLOC_FAILURE;
    std::uint32_t used = 0;
    int rc = extension->value.data == nullptr
                 ? Z_ERR_BAD_DATA
                 : zi_crl_dp_decode(tree, extension->value.data, extension->value.length, &used);
    // Octets left over after the decoded points make the whole value bad.
    if (rc == 0 && used != extension->value.length) rc = Z_ERR_BAD_DATA;
    // The tree must stop pointing into the value here, because dropValue may free those bytes
    // while the tree lives on.
    if (rc == 0 && zi_node_tree_compact(tree, 0) != 0) rc = Z_ERR_FAILED;
    if (rc != 0) {
        zi_node_tree_free(tree);
        return rc;
    }
    // Attached only after every step succeeded, so a failed decode leaves no half-filled tree and
    // the next call tries again.
    extension->decoded = tree;
    return 0;
}

// Starts a tree without reading the value: a set before any get begins with no points, while a set
// after a get changes the decoded ones.
[[nodiscard]] int emptyTree(Z_EXT* extension) {
    if (extension->decoded != nullptr) return 0;
    extension->decoded = zi_node_tree_new(memoryOf(extension));
    return extension->decoded != nullptr ? 0 : Z_ERR_ALLOC_FAILURE;
}

// The tree must exist already. The result points into it and is null when the point lacks that
// field.
const Z_ITEM* item(Z_EXT* extension, std::int32_t id) {
    Z_ITEM* found = nullptr;
    if (zi_node_tree_find(extension->decoded, ZI_CRL_DP_NODES, id, nullptr, &found, 0) != 0) return nullptr;
    return found;
}

// The count is kept in the length member of an item without data; a fresh tree has no such item
// and counts as zero points.
std::int32_t pointCount(Z_EXT* extension) {
    const Z_ITEM* count = item(extension, ZI_CRL_DP_COUNT);
    return count != nullptr ? count->length : 0;
}

// Hands out a pointer into the tree, not a copy, so the tree keeps ownership. The cast is needed
// because the same struct carries the setter's input.
[[nodiscard]] int putBytes(Z_CRL_DP_FIELD* field, const std::uint8_t* bytes, std::uint32_t length) {
    field->bytes = const_cast<std::uint8_t*>(bytes);
    field->length = length;
    return 0;
}

// A point's name: the DistributionPointName element must be [n], constructed, non-empty and
// exactly as long as its header says.
[[nodiscard]] int readName(Z_EXT* extension, Z_CRL_DP_FIELD* field, std::uint32_t n) {
    const Z_ITEM* name = item(extension, zi_crl_dp_name_id(field->index));
    if (name == nullptr) return Z_ERR_NOT_FOUND;
    ZiDerElement element;
    const auto length = static_cast<std::uint32_t>(name->length);
    if (name->length <= 0 || zi_der_read(name->data, length, &element) != 0 || element.contentLength == 0 ||
        element.total() != length) {
        return Z_ERR_BAD_DATA;
    }
    // The other name form is reported as not found rather than as bad data, so a caller can ask
    // for one form and then the other.
    if (element.identifier != (kContextConstructed | n)) return Z_ERR_NOT_FOUND;
    // Only the content is returned; writeName adds the header again, so a name that was read can
    // be written back unchanged.
    return putBytes(field, element.content, element.contentLength);
}

[[nodiscard]] int readReasons(Z_EXT* extension, Z_CRL_DP_FIELD* field) {
    const Z_ITEM* reasons = item(extension, zi_crl_dp_reasons_id(field->index));
    if (reasons == nullptr) return Z_ERR_NOT_FOUND;
    const auto length = static_cast<std::uint32_t>(reasons->length);
    // The unused-bits octet and at least one octet of flags must be there.
    if (length < 2) return Z_ERR_BAD_DATA;
    if (length - 1 > kMaxReasonOctets) return Z_ERR_BUFFER_TOO_SMALL;
    std::uint32_t mask = 0;
    // Starts at 1 to skip the unused-bits octet. Content 07 60 80 gives 0x60 | 0x80 << 8 = 0x8060.
    for (std::uint32_t k = 1; k < length; ++k) mask |= static_cast<std::uint32_t>(reasons->data[k]) << (8 * (k - 1));
    field->reasons = static_cast<std::int32_t>(mask);
    return 0;
}

// The bytes are copied, so callers may pass a stack buffer or a block they free right after. An
// item already stored under the id is overwritten.
[[nodiscard]] int replace(Z_EXT* extension, std::int32_t id, const std::uint8_t* bytes, std::uint32_t length) {
    if (length > INT32_MAX) return Z_ERR_BAD_LENGTH;
    const int rc = zi_node_tree_add(extension->decoded, ZI_CRL_DP_NODES, id, 0, bytes,
                                    static_cast<std::int32_t>(length), ZI_ITEM_COPY | ZI_ITEM_REPLACE);
    return rc != 0 ? Z_ERR_ALLOC_FAILURE : 0;
}

// [n] constructed around the bytes, with the shortest length form.
[[nodiscard]] int writeName(Z_EXT* extension, const Z_CRL_DP_FIELD* field, std::uint32_t n) {
    if (field->bytes == nullptr && field->length != 0) return Z_ERR_NULL_ARG;
    std::uint8_t header[ZI_DER_MAX_SHORT_HEADER];
    // Three content octets get the header A0 03 for a full name; 200 octets get A0 81 C8.
    const std::uint32_t headerLength =
        zi_der_write_header(static_cast<std::uint8_t>(kContextConstructed | n), field->length, header);
    // Keeps the sum from wrapping, which would allocate a block smaller than the copies below
    // fill.
    if (field->length > UINT32_MAX - headerLength) return Z_ERR_BAD_LENGTH;
    std::uint8_t* element = nullptr;
    void* block = nullptr;
    int rc = zi_mem_alloc(memoryOf(extension), headerLength + field->length, &block);
    if (rc != 0) return rc;
    element = static_cast<std::uint8_t*>(block);
    std::memcpy(element, header, headerLength);
    if (field->length > 0) std::memcpy(element + headerLength, field->bytes, field->length);
    rc = replace(extension, zi_crl_dp_name_id(field->index), element, headerLength + field->length);
    // The tree has its own copy by now, so the block is freed whether or not the store succeeded.
    zi_mem_free(memoryOf(extension), block);
    return rc;
}

// As many octets as the mask needs (at least one), low octet first, after the count of unused
// bits in the last one.
[[nodiscard]] int writeReasons(Z_EXT* extension, const Z_CRL_DP_FIELD* field) {
    const auto mask = static_cast<std::uint32_t>(field->reasons);
    // With no bit above 0x80FF the mask fits two octets, which is why three bytes of content are
    // enough.
    if ((mask & ~static_cast<std::uint32_t>(ZI_CRL_DP_REASONS_ALL)) != 0) return Z_ERR_BAD_VALUE;
    std::uint8_t content[3] = {0, static_cast<std::uint8_t>(mask & 0xFF), static_cast<std::uint8_t>(mask >> 8)};
    const std::uint32_t octets = mask > 0xFF ? 2 : 1;
    // The zero bits at the low end of the last octet are the unused ones. Mask 0x60 becomes 05 60,
    // mask 0x8060 becomes 07 60 80, and an empty mask becomes 00 00.
    const std::uint8_t last = content[octets];
    std::uint8_t unused = 0;
    // An all-zero octet is written with no unused bits so the string stays well formed.
    while (last != 0 && !(last & (1u << unused))) ++unused;
    content[0] = unused;
    return replace(extension, zi_crl_dp_reasons_id(field->index), content, octets + 1);
}

// Drops the encoded value so that the next read encodes the points again.
void dropValue(Z_EXT* extension) {
    // A value the extension does not own is only forgotten. Clearing the flag along with the
    // pointer keeps a later drop from freeing the block again.
    if (extension->flags & ZI_EXT_OWNS_VALUE) zi_mem_free(memoryOf(extension), extension->value.data);
    extension->flags &= ~ZI_EXT_OWNS_VALUE;
    extension->value = Z_DATA{0, nullptr};
}

const ZI_CRL_DP_RECORD kRecord = {
    {1, 0, zi_crl_dp_set_info, zi_crl_dp_get_info, zi_crl_dp_build_value},
    {zi_crl_chk_version, zi_crl_chk_critical_extensions, zi_crl_chk_run},
};
const Z_RES_ITEM kItem = {
    ZI_RES_EXT_KIND_MODULE, ZI_RES_CRL_DP_MODULE, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kRecord};
// The list, item and record are static, so what zi_crl_dp_items returns stays valid for the whole
// run.
const Z_RES_ITEM* const kItems[] = {&kItem, nullptr};

}  // namespace

int zi_crl_dp_get_info(Z_EXT* extension, std::int32_t id, void* out) {
    if (extension == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (id < ZI_CRL_DP_INFO_COUNT || id > ZI_CRL_DP_INFO_CRL_ISSUER) return Z_ERR_NOT_SUPPORTED;
    auto* field = static_cast<Z_CRL_DP_FIELD*>(out);
    int rc = decodedTree(extension);
    if (rc != 0) return rc;
    // For the count, index is output only, so it is answered before the range check and may come
    // in unset.
    if (id == ZI_CRL_DP_INFO_COUNT) {
        field->index = pointCount(extension);
        return 0;
    }
    // An index within the limit but past the last point gets through here and ends as not found in
    // the lookup.
    if (field->index < 0 || field->index >= kMaxPoints) return Z_ERR_BAD_VALUE;
    switch (id) {
    case ZI_CRL_DP_INFO_FULL_NAME: return readName(extension, field, kFullName);
    case ZI_CRL_DP_INFO_RELATIVE_NAME: return readName(extension, field, kRelativeName);
    case ZI_CRL_DP_INFO_REASONS: return readReasons(extension, field);
    default: {
        // This item holds the content of [2] without a header, so it is handed out whole, whereas
        // a name item still carries its own [0] or [1] header.
        const Z_ITEM* issuer = item(extension, zi_crl_dp_issuer_id(field->index));
        if (issuer == nullptr) return Z_ERR_NOT_FOUND;
        return putBytes(field, issuer->data, static_cast<std::uint32_t>(issuer->length));
    }
    }
}

int zi_crl_dp_set_info(Z_EXT* extension, std::int32_t id, void* value) {
    if (extension == nullptr || value == nullptr) return Z_ERR_NULL_ARG;
    // The count cannot be set directly; it only grows as points are written.
    if (id < ZI_CRL_DP_INFO_FULL_NAME || id > ZI_CRL_DP_INFO_CRL_ISSUER) return Z_ERR_NOT_SUPPORTED;
    const auto* field = static_cast<const Z_CRL_DP_FIELD*>(value);
    if (field->index < 0 || field->index >= kMaxPoints) return Z_ERR_BAD_VALUE;
    int rc = emptyTree(extension);
    if (rc != 0) return rc;
    switch (id) {
    case ZI_CRL_DP_INFO_FULL_NAME: rc = writeName(extension, field, kFullName); break;
    case ZI_CRL_DP_INFO_RELATIVE_NAME: rc = writeName(extension, field, kRelativeName); break;
    case ZI_CRL_DP_INFO_REASONS: rc = writeReasons(extension, field); break;
    default:
        // Null bytes with length zero are accepted and store an empty issuer.
        if (field->bytes == nullptr && field->length != 0) return Z_ERR_NULL_ARG;
        rc = replace(extension, zi_crl_dp_issuer_id(field->index), field->bytes, field->length);
        break;
    }
    // A point beyond the last one makes the list that long.
    if (rc == 0 && field->index >= pointCount(extension)) {
        // Writing index 4 into a list of two points stores a count of 5; points 2 and 3 then have
        // no items and are encoded as empty sequences.
        rc = zi_node_tree_add(extension->decoded, ZI_CRL_DP_NODES, ZI_CRL_DP_COUNT, 0, nullptr, field->index + 1,
                              ZI_ITEM_REPLACE) != 0
                 ? Z_ERR_ALLOC_FAILURE
                 : 0;
    }
    // The old encoding goes only once both the field and the count are in the tree.
    if (rc == 0) dropValue(extension);
    return rc;
}

int zi_crl_dp_build_value(Z_EXT* extension, std::int32_t request, std::int32_t, std::int32_t) {
    if (extension == nullptr) return Z_ERR_NULL_ARG;
    if (request != 1 || extension->decoded == nullptr) return Z_ERR_NOT_SUPPORTED;
    std::uint8_t* der = nullptr;
    std::uint32_t length = 0;
    // The points are encoded into a new block first, so a failure leaves the current value as it
    // was.
    const int rc = zi_crl_dp_encode(extension->decoded, memoryOf(extension), &der, &length);
    if (rc != 0) return rc;
    dropValue(extension);
    extension->value = Z_DATA{length, der};
    // Set after dropValue, which clears the flag; the block came from the extension's own memory
    // context, the one dropValue later frees it with.
    extension->flags |= ZI_EXT_OWNS_VALUE;
    return 0;
}

Z_RES_LIST zi_crl_dp_items() { return kItems; }
