#pragma once

// A scratch byte buffer of fixed size that is wiped with non-elidable writes when it goes:
// copies of keys, prefixes, plaintext, decrypted text and random bytes live in these.

#include <cstddef>
#include <cstring>
#include <string.h>  // explicit_bzero

namespace ZEL::Crypto::detail {

inline void wipe(void* data, std::size_t size) {
    if (data != nullptr && size != 0) explicit_bzero(data, size);
}

class WipedBytes {
public:
    // At least one byte is allocated, so an empty buffer still has an address.
    explicit WipedBytes(std::size_t size) : m_size(size), m_data(new unsigned char[size == 0 ? 1 : size]()) {}
    WipedBytes(const unsigned char* data, std::size_t size) : WipedBytes(size) {
        if (size != 0) std::memcpy(m_data, data, size);
    }
    ~WipedBytes() {
        wipe(m_data, m_size == 0 ? 1 : m_size);
        delete[] m_data;
    }
    WipedBytes(const WipedBytes&) = delete;
    WipedBytes& operator=(const WipedBytes&) = delete;

    unsigned char* data() { return m_data; }
    std::size_t size() const { return m_size; }

private:
    std::size_t m_size;
    unsigned char* m_data;
};

}  // namespace ZEL::Crypto::detail
