#pragma once

// A DER output block grown from a memory object: the encoders append headers and raw element
// bytes to it; the first failure sticks, so a run of appends is checked once at its end.

#include "base/mem.h"

#include <cstdint>

class ZiCertBuilder {
public:
    explicit ZiCertBuilder(Z_MEM* mem) : mem_(mem) {}
    ~ZiCertBuilder();
    ZiCertBuilder(const ZiCertBuilder&) = delete;
    ZiCertBuilder& operator=(const ZiCertBuilder&) = delete;

    void raw(const std::uint8_t* data, std::uint32_t length);
    void byte(std::uint8_t value);
    // A one-octet identifier and the shortest length for `contentLength`.
    void header(std::uint8_t identifier, std::uint32_t contentLength);
    // A whole primitive element.
    void element(std::uint8_t identifier, const std::uint8_t* content, std::uint32_t length);

    [[nodiscard]] int status() const { return status_; }
    const std::uint8_t* data() const { return data_; }
    std::uint32_t length() const { return length_; }

private:
    void reserve(std::uint32_t more);

    Z_MEM* mem_;
    std::uint8_t* data_ = nullptr;
    std::uint32_t length_ = 0;
    std::uint32_t capacity_ = 0;
    int status_ = 0;
};

// The size of an element whose content is `contentLength` bytes (one-octet identifier).
std::uint32_t zi_der_total(std::uint32_t contentLength);
