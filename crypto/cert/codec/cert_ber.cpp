/*
 * Measures a BER element from its header alone and compares a node's class and tag number with the
 * expected ones.
 */
#include "cert_ber.h"

#include "z_err.h"

int zi_ber_element_length(Z_BER_NODE* header, std::uint32_t length, const std::uint8_t* data, std::uint32_t* total) {
    if (header == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    // The header reader takes a signed length, hence the limit before the cast. For 30 82 01 00
    // the header is 4 and the content 256, so the total is 260.
    if (length > 0x7FFFFFFF || zi_ber_read_header(header, data, static_cast<std::int32_t>(length)) != ZI_BER_OK) {
        return Z_ERR_FAILED;
    }
    // A declared length near 4 GiB would wrap the sum: no element of that size exists here.
    const std::uint64_t sum = std::uint64_t{header->headerLength} + header->contentLength;
    if (sum > 0xFFFFFFFFu) return Z_ERR_FAILED;
    if (total != nullptr) *total = static_cast<std::uint32_t>(sum);
    return 0;
}

int zi_ber_node_check_tag(const Z_BER_NODE* node, std::uint8_t tagClass, std::uint32_t number) {
    if (node == nullptr) return Z_ERR_NULL_ARG;
    // The class is compared first, so when both differ the class error is given.
    if ((node->identifier & ZI_BER_CLASS_MASK) != tagClass) return ZI_ERR_TAG_CLASS;
    return node->tag == number ? 0 : ZI_ERR_TAG_NUMBER;
}

int zi_ber_node_check_universal(const Z_BER_NODE* node, std::uint32_t number) {
    return zi_ber_node_check_tag(node, 0x00, number);
}
