// The time context and time object modules and the public calls that reach them.

#include "objects/time_internal.h"

#include "asn1/time_value.h"
#include "objects/objects_items.h"
#include "base/mem.h"
#include "dispatch/providers.h"
#include "dispatch/res_item.h"
#include "base/status.h"
#include "z_lib_ctx.h"

#include <cstring>

namespace {

// Implements time contexts and time objects as two resource modules and routes the public calls to
// them through method tables. Creating either one looks up its item in the library context, takes
// the method table from it and calls its create. Later calls go straight through the table stored
// in the object. A time is a signed 64-bit count of seconds, split into a signed high and an
// unsigned low word, plus nanoseconds. A context holds a library reference, but a time only
// borrows its context, so free every time before its context.
constexpr std::int32_t kTimeKind = 2;

// Joins the two words into one signed count. The high word goes through uint32 first so that its
// sign bits don't spread and no negative value is shifted: high -1 with low 0xFFFFFFFF gives -1. A
// null time counts as 0.
std::int64_t secondsOf(const Z_TIME* time) {
    if (time == nullptr) return 0;
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(static_cast<std::uint32_t>(time->secondsHigh)) << 32) |
                                     time->secondsLow);
}

// The inverse of secondsOf. The shift is done on the unsigned value, so -1 is stored as high -1
// and low 0xFFFFFFFF.
void setSeconds(Z_TIME* time, std::int64_t seconds) {
    time->secondsHigh = static_cast<std::int32_t>(static_cast<std::uint64_t>(seconds) >> 32);
    time->secondsLow = static_cast<std::uint32_t>(seconds);
}

// ---- time context module (500/1) ------------------------------------------------------------

[[nodiscard]] int ctxCreate(Z_LIB_CTX* lib, const Z_RES_ITEM* item, Z_MEM* mem, Z_TIME_CTX** out);
[[nodiscard]] int ctxFree(Z_TIME_CTX* ctx);

// The table needs the functions' addresses and ctxCreate stores the table's address, hence the
// prototypes above it.
constexpr Z_TIME_CTX_METHOD kCtxMethod = {{1, 0}, ctxCreate, ctxFree};

[[nodiscard]] int ctxCreate(Z_LIB_CTX* lib, const Z_RES_ITEM*, Z_MEM* mem, Z_TIME_CTX** out) {
    if (out == nullptr || lib == nullptr) return Z_ERR_NULL_ARG;
    // With no allocator given, the context uses the library context's own and remembers it for
    // ctxFree.
    if (mem == nullptr) {
        int rc = Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_MEM, &mem);
        if (rc != 0) return rc;
    }
    ZiMemBlock block(mem);
    if (ZiStatus made = block.allocate(sizeof(Z_TIME_CTX))) return zi_err_map_status(made);
    // Taking the reference is the last step that can fail. Until release() the block still owns
    // the memory, so an early return here leaves neither a stray allocation nor an extra
    // reference.
    if (int rc = Z_LIB_CTX_reference(lib); rc != 0) return rc;
    auto* ctx = static_cast<Z_TIME_CTX*>(block.release());  // freed by ctxFree from now on
    ctx->method = &kCtxMethod;
    ctx->mem = mem;
    ctx->lib = lib;
    *out = ctx;
    return 0;
}

[[nodiscard]] int ctxFree(Z_TIME_CTX* ctx) {
    Z_LIB_CTX_free(ctx->lib);
    zi_mem_free(ctx->mem, ctx);
    return 0;
}

// ---- time object module (500/2) ---------------------------------------------------------------

[[nodiscard]] int timeCreate(Z_TIME_CTX* ctx, const Z_RES_ITEM* item, Z_MEM* mem, Z_TIME** out);
[[nodiscard]] int timeFree(Z_TIME* time);
[[nodiscard]] int timeSetNow(Z_TIME* time);
[[nodiscard]] int timeCompare(const Z_TIME* a, const Z_TIME* b, std::int32_t* out);
[[nodiscard]] int timeAddSeconds(Z_TIME* destination, const Z_TIME* source, std::int32_t seconds);
[[nodiscard]] int timeToText(const Z_TIME* time, std::int32_t form, std::uint8_t* buffer, std::int32_t* length,
                             std::int32_t size);
[[nodiscard]] int timeFromText(Z_TIME* time, std::int32_t form, const std::uint8_t* data, std::int32_t length);

// The entries must stay in the order of the fields of Z_TIME_METHOD. The kind in the header is
// what Z_TIME_dup reads to ask for the same sort of object again.
constexpr Z_TIME_METHOD kTimeMethod = {
    {1, kTimeKind}, timeCreate, timeFree, timeSetNow, timeCompare, timeAddSeconds, timeToText, timeFromText,
};

[[nodiscard]] int timeCreate(Z_TIME_CTX* ctx, const Z_RES_ITEM*, Z_MEM* mem, Z_TIME** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) mem = ctx->mem;
    void* block = nullptr;
    // Zeroed memory makes a new time start at 0 seconds and 0 nanoseconds, so it can be compared
    // or formatted before it is set.
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_TIME), &block);
    if (rc != 0) return rc;
    auto* time = static_cast<Z_TIME*>(block);
    time->method = &kTimeMethod;
    // Stored without taking a reference; the context must outlive this object.
    time->ctx = ctx;
    time->mem = mem;
    *out = time;
    return 0;
}

[[nodiscard]] int timeFree(Z_TIME* time) {
    zi_mem_free(time->mem, time);
    return 0;
}

[[nodiscard]] int timeSetNow(Z_TIME* time) {
    if (time == nullptr) return Z_ERR_NULL_ARG;
    // The clock is read into a local first, so a failure leaves the time as it was.
    ZI_TIME_VALUE now{};
    if (int rc = zi_time_value_now(&now)) return rc;
    setSeconds(time, now.seconds);
    time->nanoseconds = now.nanoseconds;
    return 0;
}

[[nodiscard]] int timeCompare(const Z_TIME* a, const Z_TIME* b, std::int32_t* out) {
    // A null time compares as zero. Only the high words carry a sign, so they are compared first
    // and signed, then the low words unsigned, then the nanoseconds. For -1 against 0 the high
    // words -1 and 0 already decide, although the low word 0xFFFFFFFF is the larger one.
    const std::int32_t highA = a ? a->secondsHigh : 0, highB = b ? b->secondsHigh : 0;
    const std::uint32_t lowA = a ? a->secondsLow : 0, lowB = b ? b->secondsLow : 0;
    const std::uint32_t nanoA = a ? a->nanoseconds : 0, nanoB = b ? b->nanoseconds : 0;
    std::int32_t answer = 0;
    if (highA != highB) answer = highA > highB ? 1 : -1;
    else if (lowA != lowB) answer = lowA > lowB ? 1 : -1;
    else if (nanoA != nanoB) answer = nanoA > nanoB ? 1 : -1;
    if (out != nullptr) *out = answer;
    return 0;
}

// The low word takes the seconds modulo 2^32; a carry or borrow moves the high word.
[[nodiscard]] int timeAddSeconds(Z_TIME* destination, const Z_TIME* source, std::int32_t seconds) {
    if (destination == nullptr) return Z_ERR_NULL_ARG;
    // Both words are read before anything is written, so destination and source may be the same
    // object. A null source counts as zero.
    const std::int32_t high = source ? source->secondsHigh : 0;
    const std::uint32_t low = source ? source->secondsLow : 0;
    // A negative count becomes its value modulo 2^32, so this one unsigned addition also
    // subtracts.
    const std::uint32_t sum = low + static_cast<std::uint32_t>(seconds);
    std::int32_t newHigh = high;
    // A sum that wrapped is smaller than low: 0xFFFFFFFF plus 1 gives 0, and the high word goes up
    // by one. The unsigned cast avoids signed overflow at the largest high word.
    if (seconds > 0 && sum < low) newHigh = static_cast<std::int32_t>(static_cast<std::uint32_t>(high) + 1);
    // The mirror case: low 0 with seconds -1 gives 0xFFFFFFFF, which is larger than low, so one is
    // borrowed from the high word.
    if (seconds < 0 && sum > low) newHigh = static_cast<std::int32_t>(static_cast<std::uint32_t>(high) - 1);
    destination->secondsHigh = newHigh;
    destination->secondsLow = sum;
    return 0;
}

[[nodiscard]] int timeToText(const Z_TIME* time, std::int32_t form, std::uint8_t* buffer, std::int32_t* length,
                             std::int32_t size) {
    if (length == nullptr) return Z_ERR_NULL_ARG;
    const ZI_TIME_VALUE value = {secondsOf(time), time->nanoseconds};
    return zi_time_value_format(value, form, buffer, length, size);
}

[[nodiscard]] int timeFromText(Z_TIME* time, std::int32_t form, const std::uint8_t* data, std::int32_t length) {
    // Parsed into a local, so malformed input leaves the old time intact.
    ZI_TIME_VALUE value{};
    if (int rc = zi_time_value_parse(form, data, length, &value)) return rc;
    setSeconds(time, value.seconds);
    time->nanoseconds = value.nanoseconds;
    return 0;
}

[[nodiscard]] int getPlain(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    return zi_res_get_plain(item, request, out);
}

// The third value is the mask of kinds an item offers. The context item has none, and the time
// item has 1 << 2 = 4, the same bit Z_TIME_new builds for kind 2.
const Z_RES_ITEM kCtxItem = {ZI_RES_TIME, ZI_RES_TIME_CTX_MODULE, 0, &ZI_PROVIDER_DEFAULT, getPlain, nullptr, &kCtxMethod};
const Z_RES_ITEM kTimeItem = {ZI_RES_TIME,     ZI_RES_TIME_MODULE, 1u << kTimeKind, &ZI_PROVIDER_DEFAULT,
                              getPlain,        nullptr,            &kTimeMethod};

}  // namespace

// Both items are static constants inside this file's unnamed namespace; these two functions hand
// out their addresses, and the caller must not free them.
const Z_RES_ITEM* zi_time_ctx_module_item() { return &kCtxItem; }
const Z_RES_ITEM* zi_time_module_item() { return &kTimeItem; }


int Z_TIME_CTX_new(Z_LIB_CTX* lib, Z_MEM* mem, Z_TIME_CTX** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    const Z_TIME_CTX_METHOD* method = nullptr;
    int rc = Z_LIB_CTX_get_resource(lib, ZI_RES_TIME, ZI_RES_TIME_CTX_MODULE, 0, nullptr, &item);
    // The item's data is the method table itself; it is fetched only when the lookup succeeded.
    if (rc == 0) rc = Z_RES_ITEM_get_data(item, &method);
    if (rc != 0) return rc;
    return method->create(lib, item, mem, out);
}

int Z_TIME_CTX_free(Z_TIME_CTX* ctx) {
    // A null context, or one without a method table, counts as already freed and reports success.
    if (ctx == nullptr || ctx->method == nullptr) return 0;
    return ctx->method->free(ctx);
}

int Z_TIME_new(Z_TIME_CTX* ctx, Z_MEM* mem, std::int32_t kind, Z_TIME** out) {
    if (ctx == nullptr) return Z_ERR_NULL_ARG;
    // The kind becomes a bit position in a 32-bit mask, so anything above 31 would be an undefined
    // shift.
    if (kind < 0 || kind > 31) return Z_ERR_BAD_VALUE;
    // Kind 0 gives an empty mask, not bit 0; kind 2 gives 4.
    const std::uint32_t mask = kind == 0 ? 0 : 1u << kind;
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(ctx->lib, ZI_RES_TIME, ZI_RES_TIME_MODULE, mask, nullptr, &item);
    const Z_TIME_METHOD* method = nullptr;
    if (rc == 0) rc = Z_RES_ITEM_get_data(item, &method);
    if (rc != 0) return rc;
    return method->create(ctx, item, mem != nullptr ? mem : ctx->mem, out);
}

void Z_TIME_free(Z_TIME* time) {
    if (time != nullptr) time->method->free(time);
}

// Copies by writing the source in the seconds form and reading it back into a new object of the
// same kind, so only the method tables touch the fields. The copy shares the source's context. A
// null mem selects the context's allocator, not the one the source was made with. On failure the
// half-made copy is freed and *out stays null.
int Z_TIME_dup(const Z_TIME* time, Z_MEM* mem, Z_TIME** out) {
    if (time == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    *out = nullptr;
    Z_TIME* copy = nullptr;
    int rc = Z_TIME_new(time->ctx, mem, time->method->header.kind, &copy);
    if (rc != 0) return rc;
    std::uint8_t seconds[8];
    std::int32_t length = 0;
    rc = time->method->toText(time, Z_TIME_FORM_SECONDS, seconds, &length, sizeof seconds);
    if (rc == 0) rc = copy->method->fromText(copy, Z_TIME_FORM_SECONDS, seconds, length);
    if (rc != 0) {
        Z_TIME_free(copy);
        return rc;
    }
    *out = copy;
    return 0;
}

int Z_TIME_set_now(Z_TIME* time) {
    if (time == nullptr) return Z_ERR_NULL_ARG;
    return time->method->setNow(time);
}

int Z_TIME_compare(const Z_TIME* a, const Z_TIME* b, std::int32_t* out) {
    // Either argument may be null, so the table comes from whichever is present; two nulls are
    // equal.
    const Z_TIME* any = a != nullptr ? a : b;
    if (any == nullptr) {
        if (out != nullptr) *out = 0;
        return 0;
    }
    return any->method->compare(a, b, out);
}

int Z_TIME_add_seconds(Z_TIME* destination, const Z_TIME* source, std::int32_t seconds) {
    if (destination == nullptr) return Z_ERR_NULL_ARG;
    return destination->method->addSeconds(destination, source, seconds);
}

int Z_TIME_to_string(const Z_TIME* time, std::int32_t form, std::uint8_t* buffer, std::int32_t* length,
                     std::int32_t size) {
    if (time == nullptr) return Z_ERR_NULL_ARG;
    return time->method->toText(time, form, buffer, length, size);
}

int Z_TIME_from_string(Z_TIME* time, std::int32_t form, const std::uint8_t* data, std::int32_t length) {
    if (time == nullptr) return Z_ERR_NULL_ARG;
    return time->method->fromText(time, form, data, length);
}

int Z_TIME_get_fields(const Z_TIME* time, Z_TIME_FIELDS* out) {
    if (time == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    std::int32_t length = 0;
    // The fields form writes its result as raw bytes straight into the caller's structure, with
    // its size as the limit. The length written is not passed on.
    return time->method->toText(time, Z_TIME_FORM_FIELDS, reinterpret_cast<std::uint8_t*>(out), &length,
                                sizeof(Z_TIME_FIELDS));
}

// Maps the DER tag to a text form and lets Z_TIME_from_string do the null check and parsing. An
// INTEGER is read in the seconds form; any other tag is bad data.
int zi_time_set_from_der(Z_TIME* time, std::int32_t tag, const std::uint8_t* content, std::int32_t length) {
    switch (tag) {
    case Z_DER_UTC_TIME: return Z_TIME_from_string(time, Z_TIME_FORM_UTC, content, length);
    case Z_DER_GENERALIZED_TIME: return Z_TIME_from_string(time, Z_TIME_FORM_GENERALIZED, content, length);
    case Z_DER_INTEGER: return Z_TIME_from_string(time, Z_TIME_FORM_SECONDS, content, length);
    default: return Z_ERR_BAD_DATA;
    }
}

int zi_time_to_der(const Z_TIME* time, std::int32_t choice, std::int32_t* tag, std::uint8_t* buffer,
                   std::int32_t* length) {
    if (time == nullptr || tag == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    // *length is both input and output, so the buffer size is saved before it is overwritten.
    const std::int32_t size = *length;
    std::int32_t written = 0;
    std::int32_t form = choice == Z_TIME_DER_GENERALIZED ? Z_TIME_FORM_GENERALIZED : Z_TIME_FORM_UTC;
    int rc = time->method->toText(time, form, buffer, &written, size);
    // Only the choice that allows both forms retries, and only when the UTC form reports the time
    // as out of its range. Other errors, and an explicit UTC choice, go back to the caller. form
    // follows the retry, so the tag matches the text written.
    if (rc == Z_ERR_BAD_RANGE && choice == Z_TIME_DER_UTC_OR_GENERALIZED) {
        form = Z_TIME_FORM_GENERALIZED;
        rc = time->method->toText(time, form, buffer, &written, size);
    }
    if (rc != 0) {
        *length = written;
        return rc;
    }
    *tag = form == Z_TIME_FORM_UTC ? Z_DER_UTC_TIME : Z_DER_GENERALIZED_TIME;
    *length = written - 1;  // the text without its terminating zero
    return 0;
}
