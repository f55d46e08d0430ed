// The passphrase module (resource 2000/1): a reference-counted object that asks the
// application for a passphrase through the first of its three callbacks that is installed,
// else through the process-wide callback, whose default is the console prompt: the data of
// the resource item (2800, 10) of the asking object's library context.

#include "keys/pem_internal.h"

#include "base/mem.h"
#include "dispatch/providers.h"
#include "z_err.h"
#include "ZEL/Scoped.h"
#include "z_lib_ctx.h"

#include <cstring>

namespace {

// The resource item whose data is the console passphrase prompt, in the callback form.
constexpr std::int32_t kPromptResourceType = 2800;
constexpr std::int32_t kConsolePromptSubtype = 10;

// The library context of the passphrase object asking on this thread: the process-wide
// callback's form carries none, and the default callback finds the prompt through it.
thread_local Z_LIB_CTX* t_askingLibrary = nullptr;

// The process-wide callback's default: the console prompt found in the asking object's
// library context. Without one (called outside a request, or a context whose list has no
// prompt) there is nothing to ask through: 10009, as when no callback is installed.
[[nodiscard]] int zi_console_passphrase_cb(char* buffer, std::int32_t size, const char* prompt, std::int32_t verify) {
    if (t_askingLibrary == nullptr) return Z_ERR_NOT_AVAILABLE;
    const Z_RES_ITEM* item = nullptr;
    if (Z_LIB_CTX_get_resource(t_askingLibrary, kPromptResourceType, kConsolePromptSubtype, 0, nullptr, &item) != 0) {
        return Z_ERR_NOT_AVAILABLE;
    }
    const void* data = nullptr;
    if (Z_RES_ITEM_get_data(item, &data) != 0 || data == nullptr) return Z_ERR_NOT_AVAILABLE;
    // The item's data is the function's address itself, not a pointer to a record. The const has
    // to come off first, because reinterpret_cast may not remove it.
    const auto console = reinterpret_cast<ZI_PEM_PASSPHRASE_FN>(const_cast<void*>(data));
    return console(buffer, size, prompt, verify);
}

constexpr const char* kDefaultPrompt = "Enter PEM passphrase: ";
constexpr const char* kTooShortPrompt = "Phrase too short, Try again:";

// The console prompt is the process-wide callback until someone installs another.
const bool g_consoleInstalled = [] {
    // Setting a callback returns the one it replaces. If another static initialiser was quicker
    // and had installed its own, that one is put back, so the default never displaces it.
    ZI_PEM_PASSPHRASE_FN previous = zi_pem_set_passphrase_callback(zi_console_passphrase_cb);
    if (previous != nullptr) static_cast<void>(zi_pem_set_passphrase_callback(previous));
    return true;
}();

// Frees the prompt only when the object owns a copy (mode 1); a borrowed text is just forgotten.
// Clearing the pointer makes a second call harmless. The mode is left alone, so setPrompt sets it
// anew.
void dropPrompt(Z_PASSPHRASE* object) {
    if (object->promptMode == 1 && object->prompt != nullptr) zi_mem_free(object->mem, object->prompt);
    object->prompt = nullptr;
}

[[nodiscard]] int create(Z_LIB_CTX* lib, Z_MEM* mem, Z_PASSPHRASE** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) {
        int rc = Z_LIB_CTX_get_info(lib, Z_LIB_CTX_INFO_MEM, &mem);
        if (rc != 0) return rc;
    }
    void* block = nullptr;
    // The zeroed block is the starting state: no prompt, minimum length 0 and no callbacks. The
    // method pointer is null too, until zi_passphrase_new fills it in.
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_PASSPHRASE), &block);
    if (rc != 0) return rc;
    auto* object = static_cast<Z_PASSPHRASE*>(block);
    // The object holds its own reference on the library context, given back in release. If it
    // cannot be had, the block is freed and out is not written.
    rc = Z_LIB_CTX_get_shared(lib, &object->lib);
    if (rc != 0) {
        zi_mem_free(mem, block);
        return rc;
    }
    object->mem = mem;
    object->references = 1;
    *out = object;
    return 0;
}

// Gives up one reference; only the last one tears the object down. The prompt has to go before the
// object, because both its pointer and the memory object that frees it are read from there.
[[nodiscard]] int release(Z_PASSPHRASE* object) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (--object->references > 0) return 0;
    dropPrompt(object);
    static_cast<void>(Z_LIB_CTX_free(object->lib));
    zi_mem_free(object->mem, object);
    return 0;
}

// Command 1 adds a reference, to be matched by one call of release. The argument is ignored.
[[nodiscard]] int control(Z_PASSPHRASE* object, std::int32_t command, void*) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    if (command != 1) return Z_ERR_NOT_SUPPORTED;
    ++object->references;
    return 0;
}

// The id fixes the type that out must point to. The prompt comes back as the object's own pointer,
// good only until the prompt is replaced or the object is freed, and is null while the default
// prompt is in use.
[[nodiscard]] int getInfo(Z_PASSPHRASE* object, std::int32_t id, void* out) {
    if (object == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_PASSPHRASE_INFO_LIB_CTX: *static_cast<Z_LIB_CTX**>(out) = object->lib; return 0;
    case ZI_PASSPHRASE_INFO_PROMPT: *static_cast<const char**>(out) = object->prompt; return 0;
    case ZI_PASSPHRASE_INFO_MINIMUM: *static_cast<std::int32_t*>(out) = object->minimumLength; return 0;
    case ZI_PASSPHRASE_INFO_MEM: *static_cast<Z_MEM**>(out) = object->mem; return 0;
    case ZI_PASSPHRASE_INFO_CB_A: *static_cast<ZI_PASSPHRASE_CB_A*>(out) = object->callbackA; return 0;
    case ZI_PASSPHRASE_INFO_CB_B: *static_cast<ZI_PASSPHRASE_CB_B*>(out) = object->callbackB; return 0;
    case ZI_PASSPHRASE_INFO_CB_C: *static_cast<ZI_PASSPHRASE_CB_C*>(out) = object->callbackC; return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

[[nodiscard]] int setPrompt(Z_PASSPHRASE* object, const ZI_PASSPHRASE_PROMPT* prompt) {
    // Handing back the pointer obtained from getInfo must stop here: dropPrompt would free an
    // owned text just before it was copied.
    if (prompt->text == object->prompt) return 0;
    dropPrompt(object);
    object->promptMode = prompt->mode;
    // Without bit 0 the text is borrowed, so the caller must keep it alive as long as the object
    // may use it. A null text removes the prompt and brings back the default.
    if ((prompt->mode & 1) == 0 || prompt->text == nullptr) {
        object->prompt = const_cast<char*>(prompt->text);
        object->promptMode = 0;
        return 0;
    }
    const std::size_t length = std::strlen(prompt->text) + 1;
    void* copy = nullptr;
    int rc = zi_mem_alloc(object->mem, static_cast<std::uint32_t>(length), &copy);
    // The old prompt is already gone at this point, so after a failed allocation the object falls
    // back to the default prompt.
    if (rc != 0) return rc;
    std::memcpy(copy, prompt->text, length);
    object->prompt = static_cast<char*>(copy);
    // Stored as exactly 1 because dropPrompt compares the whole value: a request with mode 3 also
    // makes a copy, and keeping 3 would leave that copy unfreed.
    object->promptMode = 1;
    return 0;
}

[[nodiscard]] int setInfo(Z_PASSPHRASE* object, std::int32_t id, void* value) {
    if (object == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    // The context is fixed at creation, as the object holds a counted reference to it.
    case ZI_PASSPHRASE_INFO_LIB_CTX: return Z_ERR_DENIED;
    case ZI_PASSPHRASE_INFO_PROMPT:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        return setPrompt(object, static_cast<const ZI_PASSPHRASE_PROMPT*>(value));
    case ZI_PASSPHRASE_INFO_MINIMUM:
        if (value == nullptr) return Z_ERR_NULL_ARG;
        std::memcpy(&object->minimumLength, value, sizeof object->minimumLength);
        return 0;
    // For the callbacks the value is the function pointer itself, not a pointer to one; null
    // uninstalls it.
    case ZI_PASSPHRASE_INFO_CB_A: object->callbackA = reinterpret_cast<ZI_PASSPHRASE_CB_A>(value); return 0;
    case ZI_PASSPHRASE_INFO_CB_B: object->callbackB = reinterpret_cast<ZI_PASSPHRASE_CB_B>(value); return 0;
    case ZI_PASSPHRASE_INFO_CB_C: object->callbackC = reinterpret_cast<ZI_PASSPHRASE_CB_C>(value); return 0;
    default: return Z_ERR_BAD_VALUE;
    }
}

// Only the first installed callback is asked; its failure does not lead on to the next. Its own
// codes are folded into Z_ERR_FAILED. The first form gets a null leading argument, and the third
// gets no prompt, so it cannot show the "too short" text.
[[nodiscard]] int ask(Z_PASSPHRASE* object, std::int32_t verify, std::int32_t size, char* buffer, const char* prompt) {
    if (object->callbackA != nullptr) return object->callbackA(nullptr, buffer, size, prompt, verify) == 0 ? 0 : Z_ERR_FAILED;
    if (object->callbackB != nullptr) return object->callbackB(buffer, size, prompt, verify) == 0 ? 0 : Z_ERR_FAILED;
    if (object->callbackC != nullptr) return object->callbackC(buffer, size, verify) == 0 ? 0 : Z_ERR_FAILED;
    // The earlier value is saved because a process-wide callback may itself ask through another
    // passphrase object on this thread. The scope guard puts it back on every way out, so the
    // outer request finds its own library context again.
    Z_LIB_CTX* const outer = t_askingLibrary;
    t_askingLibrary = object->lib;
    const ZEL::ScopeExit restore([outer] { t_askingLibrary = outer; });
    const int rc = zi_pem_passphrase_call(buffer, size, prompt, verify);
    // Z_ERR_NOT_AVAILABLE passes through unchanged so that callers can tell having no way to ask
    // from an attempt that failed.
    return rc == 0 || rc == Z_ERR_NOT_AVAILABLE ? rc : Z_ERR_FAILED;
}

[[nodiscard]] int getPassphrase(Z_PASSPHRASE* object, std::int32_t verify, std::int32_t size, char* buffer,
                                std::int32_t* length) {
    // A size of 0 or less gets the same code as a null pointer; the terminator writes below need
    // at least one byte.
    if (object == nullptr || buffer == nullptr || length == nullptr || size <= 0) return Z_ERR_NULL_ARG;
    const char* prompt = object->prompt != nullptr ? object->prompt : kDefaultPrompt;
    for (;;) {
        // Emptied on every round, so a callback that writes nothing counts as an empty answer and
        // a rejected phrase is not read again.
        buffer[0] = '\0';
        int rc = ask(object, verify, size, buffer, prompt);
        if (rc != 0) return rc;
        // A callback that filled the whole buffer without a terminator is cut at its end.
        buffer[size - 1] = '\0';
        const auto got = static_cast<std::int32_t>(std::strlen(buffer));
        // With a minimum of 4, "abc" gives 3 and the user is asked again under the other prompt;
        // "abcd" is accepted with length 4. With the initial minimum of 0 an empty phrase passes.
        // The length excludes the terminator.
        if (got >= object->minimumLength) {
            *length = got;
            return 0;
        }
        prompt = kTooShortPrompt;
    }
}

// The entries are positional, so their order must follow the fields of the method record; release
// fills the slot that zi_passphrase_free calls as free.
constexpr Z_PASSPHRASE_METHOD kMethods = {ZI_METHOD_HEADER_V1, create, release, control, getInfo, setInfo, getPassphrase};
constexpr Z_RES_ITEM kItem = {ZI_RES_PASSPHRASE, 1, 0, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, &kMethods};

}  // namespace

const Z_RES_ITEM* zi_passphrase_module_item() {
    // The flag's value is of no interest; the installing was done by its initialiser.
    static_cast<void>(g_consoleInstalled);
    return &kItem;
}

int zi_passphrase_new(Z_LIB_CTX* lib, Z_MEM* mem, Z_PASSPHRASE** out) {
    if (lib == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const Z_RES_ITEM* item = nullptr;
    // The module is looked up in the caller's library context instead of using kMethods directly,
    // so the context's resource list decides which one makes the object.
    int rc = Z_LIB_CTX_get_resource(lib, ZI_RES_PASSPHRASE, 1, 0, nullptr, &item);
    if (rc != 0) return rc;
    const Z_PASSPHRASE_METHOD* method = nullptr;
    rc = Z_RES_ITEM_get_data(item, &method);
    if (rc != 0) return rc;
    if (method == nullptr || method->create == nullptr) return Z_ERR_NOT_AVAILABLE;
    Z_PASSPHRASE* made = nullptr;
    rc = method->create(lib, mem, &made);
    if (rc != 0) return rc;
    // The module's create does not set this. Without it zi_passphrase_get and zi_passphrase_free
    // would refuse the object with Z_ERR_NULL_ARG.
    made->method = method;
    *out = made;
    return 0;
}

int zi_passphrase_get(Z_PASSPHRASE* object, std::int32_t verify, std::int32_t size, char* buffer, std::int32_t* length) {
    if (object == nullptr || object->method == nullptr || object->method->getPassphrase == nullptr) return Z_ERR_NULL_ARG;
    return object->method->getPassphrase(object, verify, size, buffer, length);
}

// Drops one reference, so the object lives on while others hold it. Null is answered with an error
// code, not ignored.
int zi_passphrase_free(Z_PASSPHRASE* object) {
    if (object == nullptr || object->method == nullptr || object->method->free == nullptr) return Z_ERR_NULL_ARG;
    return object->method->free(object);
}
