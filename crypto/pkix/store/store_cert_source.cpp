// The certificate module's certificate-source iterator (resource type 900, subtype 30): it walks
// the outside certificate sources a library context registers (type 5000, subtype 2100), asking
// each for its certificates in turn.

#include "store_internal.h"

#include "cert/cert_sources.h"
#include "dispatch/res_query.h"
#include "lookup/lib_ctx_internal.h"
#include "z_err.h"

#include <vector>

namespace {

// Callers drive the iterator through control: optional filters first, then a begin that collects
// the matching resource items, then repeated calls for the next certificate until Z_ERR_NOT_FOUND.
// Sources are made lazily, so at most one is held at a time, and it is released once it reports
// that it has no more. The walk's position is the index into the collected items plus that current
// source.
constexpr int kFoundRoom = 8;
constexpr int kSourceNextSlot = 3;
constexpr std::int32_t kAddFilter = 10003;

struct CertSource {
    const ZI_CERT_SOURCE_METHOD* method = nullptr;
    Z_LIB_CTX* lib = nullptr;  // referenced
    Z_MEM* mem = nullptr;
    Z_CERT* templateCert = nullptr;  // borrowed from the caller of begin
    // Read only when a walk begins, so a pair added during a walk counts from the following begin;
    // pairs accumulate for the iterator's life.
    std::vector<Z_RES_FILTER_PAIR> filters;
    std::vector<const Z_RES_ITEM*> found;
    std::size_t index = 0;
    void* current = nullptr;  // the source made from the current item
};

// Clearing the pointer matters as much as the release: next takes a non-null current as a source
// still to be asked.
void dropCurrent(CertSource* source) {
    zi_obj_release(source->current);
    source->current = nullptr;
}

[[nodiscard]] int begin(CertSource* source, Z_CERT* templateCert) {
    // The old walk is cleared before the lookup, so after a failed begin next finds no items and
    // answers Z_ERR_NOT_FOUND.
    dropCurrent(source);
    source->found.clear();
    source->index = 0;
    source->templateCert = templateCert;
    const Z_RES_CRITERIA criteria{ZI_RES_CERT_SOURCES, ZI_CERT_SOURCE_ENUMERATE, 0, nullptr,
                                  static_cast<std::int32_t>(source->filters.size()),
                                  source->filters.empty() ? nullptr : source->filters.data()};
    ZiCandidates<kFoundRoom> candidates(source->mem);
    const int rc = Z_LIB_CTX_find_resources(source->lib, &criteria, source->mem, candidates.slot());
    if (rc == Z_ERR_NOT_FOUND) return 0;  // no source registered: the walk is simply empty
    if (rc != 0) return rc;
    try {
        // The item pointers are copied out because candidates ends with this function while next
        // still needs them.
        source->found.assign(candidates->items, candidates->items + candidates->count);
    } catch (...) {
        return Z_ERR_ALLOC_FAILURE;
    }
    return 0;
}

// With two items whose sources hold two and zero certificates, calls one and two are answered by
// the first source; call three drops it, makes and drops the second, and returns Z_ERR_NOT_FOUND
// with index at 2.
[[nodiscard]] int next(CertSource* source, Z_CERT** out) {
    for (;;) {
        if (source->current != nullptr) {
            const auto slot = reinterpret_cast<int (*)(void*, Z_CERT**)>(
                zi_method_slot(zi_obj_method(source->current), kSourceNextSlot));
            const int rc = slot != nullptr ? slot(source->current, out) : Z_ERR_NOT_FOUND;
            // Success and real errors both leave the source current, so the following call asks it
            // again.
            if (rc != Z_ERR_NOT_FOUND) return rc;
            dropCurrent(source);
        }
        if (source->index >= source->found.size()) return Z_ERR_NOT_FOUND;
        // The index moves on before the source is made, so an item that fails reports its error
        // once and is not retried in this walk.
        const Z_RES_ITEM* item = source->found[source->index++];
        const int rc = zi_res_item_call(source->lib, source->mem, item, source->templateCert, &source->current);
        if (rc != 0) return rc;
    }
}

[[nodiscard]] int control(void* object, std::int32_t code, void* argument) {
    auto* source = static_cast<CertSource*>(object);
    if (source == nullptr) return Z_ERR_NULL_ARG;
    switch (code) {
    // A null argument is accepted here and means no template, unlike the other two codes.
    case ZI_CERT_SOURCE_BEGIN: return begin(source, static_cast<Z_CERT*>(argument));
    case ZI_CERT_SOURCE_NEXT:
        if (argument == nullptr) return Z_ERR_NULL_ARG;
        return next(source, static_cast<Z_CERT**>(argument));
    case kAddFilter: {
        if (argument == nullptr) return Z_ERR_NULL_ARG;
        try {
            source->filters.push_back(*static_cast<const Z_RES_FILTER_PAIR*>(argument));
        } catch (...) {
            return Z_ERR_ALLOC_FAILURE;
        }
        return 0;
    }
    default: return Z_ERR_BAD_TYPE;
    }
}

[[nodiscard]] int freeSource(void* object) {
    auto* source = static_cast<CertSource*>(object);
    if (source == nullptr) return 0;
    dropCurrent(source);
    if (source->lib != nullptr) static_cast<void>(Z_LIB_CTX_free(source->lib));
    delete source;
    return 0;
}

[[nodiscard]] int notSupported() { return Z_ERR_NOT_SUPPORTED; }

// Declared ahead because create stores the table's address and the table in turn lists create.
extern const ZI_CERT_SOURCE_METHOD kMethod;

[[nodiscard]] int create(Z_LIB_CTX* lib, Z_MEM* mem, const Z_RES_ITEM*, void** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    int rc = zi_lib_ctx_default_mem(lib, &mem);
    if (rc != 0) return rc;
    auto* source = new (std::nothrow) CertSource;
    if (source == nullptr) return Z_ERR_ALLOC_FAILURE;
    source->method = &kMethod;
    source->mem = mem;
    // The context is stored only once its reference is held, so freeSource never gives back one
    // that was not taken.
    rc = Z_LIB_CTX_reference(lib);
    if (rc != 0) {
        delete source;
        return rc;
    }
    source->lib = lib;
    *out = source;
    return 0;
}

const ZI_CERT_SOURCE_METHOD kMethod = {
    ZI_METHOD_HEADER_V1, create, freeSource, reinterpret_cast<ZI_SLOT>(notSupported),
    reinterpret_cast<ZI_SLOT>(notSupported), control,
};

}  // namespace

const void* zi_store_cert_source_method() { return &kMethod; }
