// The store's calls into the codec, each through the method table of the object (or module)
// it names. A table without the operation is recorded on the calling thread's error queue.

#include "p12_store.h"

#include "base/err_queue.h"
#include "z_err.h"

namespace {

// These values identify a record on the error queue; the library and reason numbers are the 43 and
// 14 the header promises to callers.
constexpr std::uint32_t kLibrary = 43;
constexpr std::uint32_t kReasonNoOperation = 14;
constexpr const char* kSource = "z_p12stor";

// Function ids for the error records, one for each wrapper below. The numbering has gaps, so the
// values are written out, and a new id must not shift the others.
enum : std::uint32_t {
    kNewObj = 100,
    kFreeObj = 101,
    kGetInfo = 103,
    kSetInfo = 104,
    kAddEntry = 105,
    kGetEntry = 106,
    kDecode = 108,
    kEncode = 110,
};

// Records the missing operation and supplies the code the wrapper returns. The line is a parameter
// so that the record names the wrapper's line and not this one.
[[nodiscard]] int missing(std::uint32_t function, int line) {
    zi_err_put(kLibrary, function, kReasonNoOperation, kSource, line);
    return Z_ERR_METHOD_UNDEFINED;
}

// The object must not be null; each wrapper checks that first. An object without a module gives a
// null table, which the wrappers treat like a missing operation.
const ZI_P12_CODEC_METHOD* tableOf(const Z_P12_OBJ* object) {
    return object->module != nullptr ? object->module->method : nullptr;
}

}  // namespace

// The only wrapper that starts from a module, as no object exists yet. A null mem falls back to
// the module's own memory context.
int zi_p12stor_new_obj(Z_P12_CODEC* module, Z_MEM* mem, Z_P12_OBJ** out) {
    if (module == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (module->method == nullptr || module->method->newObject == nullptr) return missing(kNewObj, __LINE__);
    return module->method->newObject(module, mem != nullptr ? mem : module->mem, out);
}

// Freeing null succeeds, so storeFree can pass on a store whose object was never made. If the
// table lacks the operation, the object is not released.
int zi_p12stor_free_obj(Z_P12_OBJ* object) {
    if (object == nullptr) return 0;
    const ZI_P12_CODEC_METHOD* table = tableOf(object);
    if (table == nullptr || table->freeObject == nullptr) return missing(kFreeObj, __LINE__);
    return table->freeObject(object);
}

int zi_p12stor_get_info(Z_P12_OBJ* object, std::int32_t id, void* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const ZI_P12_CODEC_METHOD* table = tableOf(object);
    if (table == nullptr || table->objectGetInfo == nullptr) return missing(kGetInfo, __LINE__);
    return table->objectGetInfo(object, id, out);
}

// A null value is passed through, unlike the null output in zi_p12stor_get_info; judging it is
// left to the codec.
int zi_p12stor_set_info(Z_P12_OBJ* object, std::int32_t id, void* value) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    const ZI_P12_CODEC_METHOD* table = tableOf(object);
    if (table == nullptr || table->objectSetInfo == nullptr) return missing(kSetInfo, __LINE__);
    return table->objectSetInfo(object, id, value);
}

int zi_p12stor_add_entry(Z_P12_OBJ* object, const Z_P12_ENTRY* entry) {
    if (object == nullptr || entry == nullptr) return Z_ERR_NULL_ARG;
    const ZI_P12_CODEC_METHOD* table = tableOf(object);
    if (table == nullptr || table->addEntry == nullptr) return missing(kAddEntry, __LINE__);
    return table->addEntry(object, entry);
}

int zi_p12stor_get_entry(Z_P12_OBJ* object, std::int32_t index, Z_P12_ENTRY** out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const ZI_P12_CODEC_METHOD* table = tableOf(object);
    if (table == nullptr || table->getEntry == nullptr) return missing(kGetEntry, __LINE__);
    return table->getEntry(object, index, out);
}

// Null bytes are refused even when the length is 0. The consumed pointer is handed on unchecked.
int zi_p12stor_decode(Z_P12_OBJ* object, std::int32_t reference, std::uint32_t options, std::uint32_t length,
                      const std::uint8_t* bytes, std::uint32_t* consumed) {
    if (object == nullptr || bytes == nullptr) return Z_ERR_NULL_ARG;
    const ZI_P12_CODEC_METHOD* table = tableOf(object);
    if (table == nullptr || table->decode == nullptr) return missing(kDecode, __LINE__);
    return table->decode(object, reference, options, length, bytes, consumed);
}

// Only the length pointer is required. A null buffer is let through because storeEncode uses it to
// ask for the size before allocating.
int zi_p12stor_encode(Z_P12_OBJ* object, std::uint32_t size, std::uint8_t* buffer, std::uint32_t* length) {
    if (object == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    const ZI_P12_CODEC_METHOD* table = tableOf(object);
    if (table == nullptr || table->encode == nullptr) return missing(kEncode, __LINE__);
    return table->encode(object, size, buffer, length);
}
