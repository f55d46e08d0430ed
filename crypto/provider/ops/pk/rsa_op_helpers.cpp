// The result padding and the prime triples of the RSA operation objects.

#include "rsa_op_helpers.h"

#include "asn1/item.h"
#include "kernel/pk/pk_node.h"
#include "provider/ops/op_common.h"
#include "pk_handlers.h"
#include "z_data.h"
#include "z_err.h"
#include "z_pkey.h"

#include <cstring>

namespace {

constexpr std::int32_t kKey = ZI_PK_CLASS_RSA_KEY;

// The triple of prime i (i >= 1) starts at zi_rsa_item_prime(i); the first prime has no triple.
constexpr int kFirstTriplePrime = 1;
// A prime's number, exponent and coefficient.
constexpr std::int32_t kTriple = 3;

// The byte length of a stored number, leading zero bytes not counted.
std::uint32_t significantBytes(const Z_ITEM* item) {
    std::int32_t start = 0;
    while (start < item->length && item->data[start] == 0) ++start;
    return static_cast<std::uint32_t>(item->length - start);
}

// Stores the key's number `id` when the key has it (and says so in *present); a key without
// it is not a failure.
[[nodiscard]] int copyNumber(Z_CR* object, Z_PKEY* key, std::int32_t id, bool* present) {
    *present = false;
    Z_DATA value{};
    const int rc = Z_PKEY_get_info(key, id, &value);
    if (rc == Z_ERR_NOT_FOUND) return 0;
    if (rc != 0) return rc;
    if (value.length == 0 || value.data == nullptr) return 0;
    *present = true;
    return zi_op_store_bytes(object, kKey, id, value.data, value.length);
}

}  // namespace

int zi_rsa_result_pad(Z_CR* object, std::uint8_t* buffer, std::uint32_t size, std::uint32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    const Z_ITEM* modulus = zi_op_stored(object, kKey, ZI_RSA_ITEM_MODULUS);
    if (modulus == nullptr || modulus->data == nullptr || modulus->length <= 0) return Z_ERR_INIT_NOT_CALLED;
    const std::uint32_t n = significantBytes(modulus);
    if (size < n) return Z_ERR_BUFFER_TOO_SMALL;
    if (*length < n) {
        if (buffer == nullptr) return Z_ERR_NULL_ARG;
        const std::uint32_t pad = n - *length;
        std::memmove(buffer + pad, buffer, *length);
        std::memset(buffer, 0, pad);
        *length = n;
    }
    return 0;
}

void zi_rsa_crt_items_drop(Z_CR* object) {
    for (int prime = kFirstTriplePrime; prime < ZI_RSA_MAX_PRIMES; ++prime) {
        const std::int32_t first = zi_rsa_item_prime(prime);
        for (std::int32_t id = first; id < first + kTriple; ++id) zi_op_store_remove(object, kKey, id);
    }
}

int zi_rsa_crt_items(Z_CR* object, Z_PKEY* key) {
    // The item list outlives an init: a key of more primes given before would otherwise leave
    // its further triples there, and the chain would take them with this key's numbers. Every
    // triple is dropped first, and only this key's own are copied.
    zi_rsa_crt_items_drop(object);
    bool copying = true;
    for (int prime = kFirstTriplePrime; prime < ZI_RSA_MAX_PRIMES && copying; ++prime) {
        const std::int32_t first = zi_rsa_item_prime(prime);
        bool present = false;
        int rc = copyNumber(object, key, first, &present);
        if (rc != 0) return rc;
        copying = present;
        if (!copying) continue;
        rc = copyNumber(object, key, zi_rsa_item_exponent(prime), &present);
        if (rc != 0) return rc;
        rc = copyNumber(object, key, zi_rsa_item_coefficient(prime), &present);
        if (rc != 0) return rc;
        copying = present;
    }
    return 0;
}

int zi_rsa_crt_items_to_chain(Z_CR* object, Z_PK_CHAIN* chain) {
    for (int prime = kFirstTriplePrime; prime < ZI_RSA_MAX_PRIMES; ++prime) {
        const std::int32_t first = zi_rsa_item_prime(prime);
        if (zi_op_stored(object, kKey, first) == nullptr) continue;
        for (std::int32_t id = first; id < first + kTriple; ++id) {
            const Z_ITEM* item = zi_op_stored(object, kKey, id);
            if (item == nullptr) continue;
            if (int rc = zi_pk_chain_set_data_item(object, chain, item)) return rc;
        }
    }
    return 0;
}
