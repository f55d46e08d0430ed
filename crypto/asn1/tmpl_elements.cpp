// The element operations of the template engine: the element array is a BER node list,
// filled by the parser when decoding and by the build instructions when encoding.

#include "asn1/tmpl_stream.h"

#include "z_err.h"

#include <climits>

namespace {

// The new list starts with no entries. engine->elements is assigned last, so a failed allocation
// leaves the engine's pointer as it was.
[[nodiscard]] int create(Z_TMPL_ENGINE* engine) {
    void* block = nullptr;
    if (zi_mem_alloc_zero(engine->mem, sizeof(Z_BER_NODES), &block) != 0) return Z_ERR_ALLOC_FAILURE;
    auto* list = static_cast<Z_BER_NODES*>(block);
    zi_ber_nodes_init(engine->mem, list, nullptr, 0, 0);
    list->flags |= ZI_BER_LIST_HEAP;
    engine->elements = list;
    return Z_OK;
}

void release(Z_TMPL_ENGINE* engine) {
    zi_ber_nodes_free(engine->elements);
    engine->elements = nullptr;
}

// Starts over with an empty list. If the allocation fails, elements stays null, which count()
// reports as 0 and element() answers with null.
[[nodiscard]] int init(Z_TMPL_ENGINE* engine) {
    release(engine);
    return create(engine);
}

std::int32_t count(Z_TMPL_ENGINE* engine) { return engine->elements == nullptr ? 0 : engine->elements->count; }

// The range check covers a missing list too, since count() is then 0 and no index passes.
Z_BER_ENTRY* element(Z_TMPL_ENGINE* engine, std::int32_t index) {
    if (index < 0 || index >= count(engine)) return nullptr;
    return &engine->elements->items[index];
}

// The inverse of element(): the position comes from pointer subtraction, so the entry has to point
// into this engine's own array. The address of items[3] gives 3, and a null entry or an empty list
// gives -1.
std::int32_t indexOf(Z_TMPL_ENGINE* engine, const Z_BER_ENTRY* entry) {
    if (entry == nullptr || count(engine) == 0) return -1;
    const std::ptrdiff_t index = entry - engine->elements->items;
    return index >= 0 && index < count(engine) ? static_cast<std::int32_t>(index) : -1;
}

[[nodiscard]] int parse(Z_TMPL_ENGINE* engine, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed) {
    if (length < 0) return Z_ERR_FAILED;
    // The parser's different error codes all become Z_ERR_FAILED here.
    return zi_ber_parse(engine->elements, data, length, consumed) == ZI_BER_OK ? Z_OK : Z_ERR_FAILED;
}

[[nodiscard]] int encodedLength(Z_TMPL_ENGINE* engine, std::int32_t index, std::int32_t* length) {
    *length = 0;
    Z_BER_ENTRY* first = element(engine, index);
    if (first == nullptr) return Z_OK;  // nothing was built
    const std::uint32_t total = zi_ber_compute_lengths(first);
    // Lengths are signed 32-bit throughout the engine interface, so a larger total is refused
    // before the cast could turn it negative.
    if (total > INT32_MAX) return Z_ERR_BAD_LENGTH;
    *length = static_cast<std::int32_t>(total);
    return Z_OK;
}

[[nodiscard]] int write(Z_TMPL_ENGINE* engine, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity) {
    std::int32_t total = 0;
    int rc = encodedLength(engine, 0, &total);
    if (rc != Z_OK) return rc;
    *length = 0;
    if (total == 0) return Z_OK;
    // The length has already been set to 0 here, so a caller that needs the required size asks
    // encodedLength for it.
    if (capacity < total) return Z_ERR_BUFFER_TOO_SMALL;
    std::int32_t written = 0;
    if (zi_ber_encode_tree(element(engine, 0), buffer, &written, capacity) != ZI_BER_OK) return Z_ERR_FAILED;
    *length = written;
    return Z_OK;
}

// Fills both the write and the writeNext entry of the decoder's table, which is why it has their
// shared signature.
[[nodiscard]] int writeNotInDecoder(Z_TMPL_ENGINE*, std::uint8_t*, std::int32_t*, std::int32_t) {
    return Z_ERR_NOT_SUPPORTED;
}

[[nodiscard]] int writeNext(Z_TMPL_ENGINE* engine, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity) {
    return zi_tmpl_write_next(engine, buffer, length, capacity);
}
[[nodiscard]] int parseNext(Z_TMPL_ENGINE* engine, const std::uint8_t* data, std::int32_t length,
                            std::int32_t* consumed) {
    return zi_tmpl_parse_next(engine, data, length, consumed);
}
std::int32_t indexNotInDecoder(Z_TMPL_ENGINE*, const Z_BER_ENTRY*) { return -1; }

// Entries are positional and must follow the member order of ZiTmplOps. The two tables differ just
// in write, writeNext and the index lookup.
constexpr ZiTmplOps kDecoderOps = {create, init, release, writeNotInDecoder, writeNotInDecoder, parse,
                                   parseNext, encodedLength, count, element, indexNotInDecoder};
constexpr ZiTmplOps kEncoderOps = {create, init, release, write, writeNext, parse,
                                   parseNext, encodedLength, count, element, indexOf};

}  // namespace

const ZiTmplOps* zi_tmpl_decoder_ops() { return &kDecoderOps; }
const ZiTmplOps* zi_tmpl_encoder_ops() { return &kEncoderOps; }
