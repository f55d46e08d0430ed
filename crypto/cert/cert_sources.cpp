/*
 * Drives certificate sources and provider lists through the method tables their objects begin
 * with, so no concrete type is needed here. A source is made by the create slot of a resource from
 * the library context, then started and stepped through one shared control call that differs only
 * in its code. Vetting takes another path: it looks up a module resource by subtype, narrowed to
 * the provider the certificate names if it names one, and calls the resource's data as a function.
 */
#include "cert_sources.h"

#include "base/mem.h"
#include "cert_internal.h"
#include "dispatch/res_query.h"
#include "lookup/lib_ctx_internal.h"
#include "lookup/res_filter.h"
#include "z_err.h"
#include "z_lib_ctx.h"

#include <cstring>
#include <type_traits>

namespace {

constexpr std::int32_t kProviderNameInfo = Z_CERT_INFO_OWN_EXTRA_FIRST;  // 32799
constexpr std::int32_t kControlSlot = 10;
constexpr std::int32_t kListCallVersion = 2;
constexpr int kFoundRoom = 4;

// Released through zi_obj_release, which calls slot 2 as ZI_FREE_FN.
ZI_SLOT_AT(ZI_CERT_SOURCE_METHOD, free, 2);
static_assert(std::is_same_v<decltype(ZI_CERT_SOURCE_METHOD::free), ZI_FREE_FN>, "slot 2 has the generic free type");

[[nodiscard]] int control(void* source, std::int32_t code, void* argument) {
    if (source == nullptr || argument == nullptr) return Z_ERR_NULL_ARG;
    // The object is read as nothing but its head, which works because its first field is the
    // method table.
    const auto* table = static_cast<const ZI_CERT_SOURCE_METHOD*>(static_cast<ZI_OBJECT_HEAD*>(source)->method);
    if (table == nullptr || table->control == nullptr) return Z_ERR_NOT_SUPPORTED;
    return table->control(source, code, argument);
}

// A provider name as the provider filter reads it, {length; bytes}, in memory of its own.
class ProviderName {
public:
    explicit ProviderName(Z_MEM* mem) : block_(mem) {}
    [[nodiscard]] int set(const Z_DATA& name) {
        // Room for the length word and the name behind it: a name of 5 octets takes 4 + 5 = 9.
        if (block_.allocate(sizeof(std::uint32_t) + name.length, 0)) return Z_ERR_ALLOC_FAILURE;
        auto* bytes = block_.get<ZI_BYTES>();
        bytes->length = name.length;
        if (name.length > 0) std::memcpy(bytes->bytes, name.data, name.length);
        return 0;
    }
    const ZI_BYTES* get() const { return block_.get<const ZI_BYTES>(); }

private:
    ZiMemBlock block_;
};

}  // namespace

int zi_cert_source_new(Z_LIB_CTX* lib, std::int32_t kind, void** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    int rc =
        Z_LIB_CTX_get_resource(lib, ZI_RES_CERT, ZI_CERT_M_SOURCE, static_cast<std::uint32_t>(kind), nullptr, &item);
    if (rc != 0) return rc;
    const void* data = nullptr;
    rc = Z_RES_ITEM_get_data(item, &data);
    if (rc != 0) return rc;
    const auto* table = static_cast<const ZI_CERT_SOURCE_METHOD*>(data);
    if (table == nullptr || table->create == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The item goes along so that the module can tell which resource it was made from; no memory
    // context is passed.
    return table->create(lib, nullptr, item, out);
}

int zi_cert_source_start(void* source, void* start) { return control(source, ZI_CERT_SOURCE_BEGIN, start); }

int zi_cert_source_next(void* source, Z_CERT** out) { return control(source, ZI_CERT_SOURCE_NEXT, out); }

int zi_cert_find_module_item(Z_CERT* certificate, std::int32_t subtype, const void** data, const Z_RES_ITEM** item) {
    if (certificate == nullptr || data == nullptr) return Z_ERR_NULL_ARG;
    Z_LIB_CTX* lib = certificate->ctx->libCtx;
    Z_MEM* mem = certificate->mem;
    // The filter pair only points at this name, so both are locals of the whole function and
    // outlive the search.
    ProviderName provider(mem);
    Z_RES_FILTER_PAIR byProvider{&Z_RES_FILTER_provider, nullptr};
    Z_RES_CRITERIA criteria{ZI_RES_CERT_SOURCES, subtype, 0, nullptr, 0, nullptr};
    Z_DATA name{};
    // A certificate that names no provider, or whose query fails, is no error: the search then
    // runs without the extra filter.
    if (Z_CERT_get_info(certificate, kProviderNameInfo, &name) == 0 && name.data != nullptr && name.length > 0) {
        int rc = provider.set(name);
        if (rc != 0) return rc;
        byProvider.argument = provider.get();
        criteria.extraCount = 1;
        criteria.extra = &byProvider;
    }
    ZiCandidates<kFoundRoom> found(mem);
    int rc = Z_LIB_CTX_find_resources(lib, &criteria, mem, found.slot());
    if (rc != 0) return rc;
    if (found->count < 1) return Z_ERR_NOT_FOUND;
    rc = Z_RES_ITEM_get_data(found->items[0], data);
    // Written only after the data was read, so a caller never gets an item together with an error
    // code.
    if (rc == 0 && item != nullptr) *item = found->items[0];
    return rc;
}

int zi_cert_source_accepts(Z_CERT* certificate) {
    if (certificate == nullptr) return Z_ERR_NULL_ARG;
    const void* data = nullptr;
    // When no vetting module is found the lookup's error is returned. That is not 0, so it does
    // not count as acceptance.
    const int rc = zi_cert_find_module_item(certificate, ZI_CERT_SOURCE_VET, &data, nullptr);
    if (rc != 0) return rc;
    // Here the resource's data is the function itself, not a table that holds it.
    const auto vet = reinterpret_cast<ZiCertVetFn>(const_cast<void*>(data));
    return vet != nullptr ? vet(certificate) : Z_ERR_NOT_SUPPORTED;
}

int zi_provider_list_call(void* const* list, void*, void*, std::int32_t operation, void* argument) {
    if (list == nullptr) return Z_ERR_NULL_ARG;
    int result = Z_ERR_NOT_FOUND;
    for (; *list != nullptr; ++list) {
        const void* table = static_cast<ZI_OBJECT_HEAD*>(*list)->method;
        // The version is tested before the slot is read, because a table below version 2 is not
        // expected to reach as far as slot 10.
        if (table == nullptr || static_cast<const Z_METHOD_HEADER*>(table)->version < kListCallVersion) continue;
        const auto call = reinterpret_cast<int (*)(void*, std::int32_t, void*)>(zi_method_slot(table, kControlSlot));
        // Each call overwrites the result, so objects answering 10011 and then 0 give 0.
        if (call != nullptr) result = call(*list, operation, argument);
    }
    return result;
}

void zi_cert_source_state_free(ZI_CERT_SOURCE_STATE* state, void* a, void* b, void* c) {
    if (state == nullptr) return;
    // The caller's cleanup runs first, while the source and the held certificate still exist. The
    // state goes last, since its own fields are read until then.
    if (state->cleanup != nullptr && state->data != nullptr) state->cleanup(state->data, a, b, c);
    zi_obj_release(state->source);
    if (state->held != nullptr) static_cast<void>(Z_CERT_free(state->held));
    zi_mem_free(state->mem, state);
}
