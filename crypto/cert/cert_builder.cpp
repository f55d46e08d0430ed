/*
 * Appends DER bytes to one growing block. Every append ends in raw, which lets reserve make room
 * and then copies. After a failure later appends change nothing, so status() must be read before
 * data() is used.
 */
#include "cert_builder.h"

#include "asn1/der_cursor.h"
#include "z_err.h"

#include <cstring>

namespace {

constexpr std::uint32_t kFirstCapacity = 256;
constexpr std::uint32_t kLargestBlock = 0x7FFFFFFF;

}  // namespace

ZiCertBuilder::~ZiCertBuilder() { zi_mem_free(mem_, data_); }

void ZiCertBuilder::reserve(std::uint32_t more) {
    if (status_ != 0) return;
    // Subtracting from the limit avoids a sum that could wrap; length_ never exceeds
    // kLargestBlock.
    if (more > kLargestBlock - length_) {
        status_ = Z_ERR_BAD_LENGTH;
        return;
    }
    const std::uint32_t needed = length_ + more;
    if (needed <= capacity_) return;
    // Capacity doubles until it fits: 700 bytes needed on an empty block goes 256, 512, 1024.
    std::uint32_t capacity = capacity_ == 0 ? kFirstCapacity : capacity_;
    while (capacity < needed) capacity = capacity > kLargestBlock / 2 ? kLargestBlock : capacity * 2;
    void* block = data_;
    int rc = zi_mem_realloc(mem_, capacity_, capacity, &block);
    if (rc != 0) {
        status_ = rc;
        return;
    }
    data_ = static_cast<std::uint8_t*>(block);
    capacity_ = capacity;
}

void ZiCertBuilder::raw(const std::uint8_t* data, std::uint32_t length) {
    // Empty content may come with a null pointer, as it never reaches memcpy.
    if (length == 0) return;
    reserve(length);
    if (status_ != 0) return;
    std::memcpy(data_ + length_, data, length);
    length_ += length;
}

void ZiCertBuilder::byte(std::uint8_t value) { raw(&value, 1); }

void ZiCertBuilder::header(std::uint8_t identifier, std::uint32_t contentLength) {
    // One identifier and at most five length octets fit. The header is written while raw's
    // arguments are evaluated, before raw runs.
    std::uint8_t octets[8];
    raw(octets, zi_der_write_header(identifier, contentLength, octets));
}

void ZiCertBuilder::element(std::uint8_t identifier, const std::uint8_t* content, std::uint32_t length) {
    header(identifier, length);
    raw(content, length);
}

std::uint32_t zi_der_total(std::uint32_t contentLength) { return zi_der_header_length(contentLength) + contentLength; }
