// The shell the provider's generator objects share: the stack of random contexts with the
// object's lock on top, the entropy random object that feeds it, seeding and generation at
// the stack top, and the settings every generator answers.

#include "ZEL/Scoped.h"
#include "base/lock.h"
#include "base/mem.h"
#include "base/secure_mem.h"
#include "base/status.h"
#include "dispatch/res_query.h"
#include "kernel/rand/rand_ctx.h"
#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "provider/item_data.h"
#include "provider/ops/op_common.h"
#include "provider/random/random_glue.h"
#include "provider/random/random_objects.h"
#include "z_alg.h"
#include "z_cr.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

// Serves both as the read size and, through ZI_RANDOM_SEED_FILE, as the most that is read from a
// seed file.
constexpr std::uint32_t kFileChunk = 1024;
constexpr std::uint32_t kStatusBytes = 48;
constexpr std::int32_t kCommonFlags = static_cast<std::int32_t>(0x80000000u);

// Adds one context above the current top. If linking fails the new context is freed and the stack
// stays as it was.
[[nodiscard]] int pushContext(Z_CR* object, ZI_RANDOM_STATE* s, const Z_RAND_METHOD* method) {
    Z_RAND_CTX* made = nullptr;
    ZiStatus rc = zi_rand_ctx_new(&made, method, object->mem);
    if (rc != ZI_ST_OK) return zi_err_map_status(rc);
    if (ZiStatus linked = zi_rand_ctx_set_next(made, s->top)) {
        zi_release_done(zi_rand_ctx_free(made));
        return zi_err_map_status(linked);
    }
    // Only the first context pushed finds an empty stack, so generator keeps naming the bottom
    // layer while top moves up with each push.
    if (s->top == nullptr) s->generator = made;
    s->top = made;
    return 0;
}

// The entropy object's random context, given to the stack top.
[[nodiscard]] int connectEntropy(ZI_RANDOM_STATE* s) {
    // Without an entropy object the source stays null and is still passed on, which is how a
    // removed entropy object is made known to the stack.
    Z_RAND_CTX* source = nullptr;
    if (s->entropy != nullptr) {
        int rc = Z_CR_get_info(s->entropy, ZI_RANDOM_STACK_TOP, &source);
        if (rc != 0) return rc;
    }
    return zi_err_map_status(zi_rand_ctx_ctrl(s->top, ZI_RAND_CTRL_SET_ENTROPY, 0, source));
}

// Takes over the caller's reference to the new object and drops the one held on the old. Unless
// the state is being torn down, connectEntropy must follow, because the stack was given the old
// object's context.
void replaceEntropy(ZI_RANDOM_STATE* s, Z_CR* entropy) {
    Z_CR* old = s->entropy;
    s->entropy = entropy;
    Z_CR_free(old);
}

[[nodiscard]] int takeReference(Z_CR* object) {
    return object->method->control(object, Z_CR_CTRL_REFERENCE, 0, nullptr);
}

// The crypto context's entropy random when it has a stack, else a new RANDOM_ENTROPY.
[[nodiscard]] int obtainSystemEntropy(Z_CR* object, Z_CR** out) {
    *out = nullptr;
    // The shared object is only borrowed from the crypto context, hence the reference taken before
    // it is returned. Either way out, the caller owns exactly one reference. The comparison with
    // object keeps a generator from being its own entropy source, and if any check here fails a
    // private object is made instead.
    Z_CR* shared = nullptr;
    if (Z_CR_CTX_get_info(object->ctx, Z_CR_CTX_INFO_ENTROPY, &shared) == 0 && shared != nullptr && shared != object) {
        Z_RAND_CTX* top = nullptr;
        if (Z_CR_get_info(shared, ZI_RANDOM_STACK_TOP, &top) == 0 && top != nullptr && takeReference(shared) == 0) {
            *out = shared;
            return 0;
        }
    }
    Z_CR* made = nullptr;
    int rc = Z_CR_new(object->ctx, Z_CR_KIND_RANDOM, Z_ALG_RANDOM_ENTROPY, kCommonFlags, &made);
    // Initialised at once because connectEntropy will ask the object for its stack top.
    if (rc == 0) rc = Z_CR_random_init(made);
    if (rc != 0) {
        Z_CR_free(made);
        return rc;
    }
    *out = made;
    return 0;
}

[[nodiscard]] int giveNumber(void* out, std::int32_t value) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    *static_cast<std::int32_t*>(out) = value;
    return 0;
}

}  // namespace

ZI_RANDOM_STATE* zi_random_state_of(Z_CR* object) { return static_cast<ZI_RANDOM_STATE*>(object->implState); }

// Sets implState immediately, before any stack exists, so a caller that fails later can clean up
// through zi_random_state_free or detach.
int zi_random_state_new(Z_CR* object, ZI_RANDOM_STATE** out) {
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(object->mem, sizeof(ZI_RANDOM_STATE), &block);
    if (rc != 0) return rc;
    *out = static_cast<ZI_RANDOM_STATE*>(block);
    object->implState = block;
    return 0;
}

// Accepts null and a half-built state, whose missing parts are still null or zero from the
// allocation.
void zi_random_state_free(Z_CR* object, ZI_RANDOM_STATE* s) {
    if (s == nullptr) return;
    // The stack goes before the entropy object and the locks, since its contexts were handed
    // pointers to them.
    zi_rand_ctx_free_stack(s->top);
    replaceEntropy(s, nullptr);
    zi_lock_release(s->lock);
    zi_lock_release(s->keyLock);
    // The lengths tell how much to wipe and live in the state itself, so both buffers must be
    // freed before the state is wiped.
    zi_mem_free_wipe(object->mem, s->personalisation, s->params.personalisationLength);
    zi_mem_free_wipe(object->mem, s->additional, s->additionalLength);
    zi_mem_wipe(s, sizeof *s);
    zi_mem_free(object->mem, s);
    if (object->implState == s) object->implState = nullptr;
}

// Takes a null-terminated list ordered from bottom to top: for {A, B, C} A becomes the generator
// and C the top. The last accessor has to be the lock layer, since the lock record is set on the
// top. After a failure the contexts already pushed remain in the state for zi_random_state_free.
int zi_cr_random_stack_init(Z_CR* object, ZI_RANDOM_STATE* s, const ZI_RAND_METHOD_FN* accessors) {
    for (const ZI_RAND_METHOD_FN* accessor = accessors; *accessor != nullptr; ++accessor) {
        if (int rc = pushContext(object, s, (*accessor)())) return rc;
    }
    // An empty list leaves no context to seed or draw from.
    if (s->top == nullptr) return Z_ERR_NOT_SUPPORTED;
    // The lock of the object's synchronisation set serialises every call into the stack.
    if (object->sync != nullptr && zi_lockset_new_lock(object->sync, object->mem, &s->lock) == 0 &&
        s->lock != nullptr) {
        ZI_RAND_LOCK_RECORD record = {object->mem, zi_rand_provider_lock, 0, s->lock};
        if (int rc = zi_err_map_status(zi_rand_ctx_set_info(s->top, ZI_RAND_SET_LOCK, 1, &record))) return rc;
    }
    // An entropy object may have been set before the stack existed; it could not be connected
    // until now.
    return s->entropy != nullptr ? connectEntropy(s) : 0;
}

// Does nothing when an entropy object is present, so it can be called before each use.
// entropyGiven is left alone: it marks an object supplied through ZI_RANDOM_ENTROPY_OBJECT, not
// one found here.
int zi_cr_random_ensure_entropy(Z_CR* object, ZI_RANDOM_STATE* s) {
    if (s->entropy != nullptr) return 0;
    Z_CR* entropy = nullptr;
    if (int rc = obtainSystemEntropy(object, &entropy)) return rc;
    s->entropy = entropy;
    return connectEntropy(s);
}

// Settles the entropy source, connects it and, if asked, instantiates the generator. A choice that
// is neither system nor fixed keeps the current entropy object.
int zi_rand_obj_prepare(Z_CR* object, ZI_RANDOM_STATE* s, std::uint32_t choice, bool instantiate) {
    // A caller's own entropy object wins over the system choice: with entropyGiven 1 and an object
    // set, both branches are passed over and that object is connected again.
    if (choice == ZI_RANDOM_ENTROPY_SYSTEM && !(s->entropyGiven && s->entropy != nullptr)) {
        Z_CR* entropy = nullptr;
        if (int rc = obtainSystemEntropy(object, &entropy)) return rc;
        replaceEntropy(s, entropy);
        s->entropyGiven = 0;
    } else if (choice == ZI_RANDOM_ENTROPY_FIXED) {
        Z_CR* holder = s->entropy;
        // The field is cleared first because zi_rand_fixed_entropy_new frees the object in holder.
        // If a later step fails, the state then holds null and not a pointer to a released object.
        s->entropy = nullptr;
        int rc = zi_rand_fixed_entropy_new(object, &holder);
        if (rc == 0) rc = Z_CR_random_init(holder);
        if (rc != 0) {
            Z_CR_free(holder);
            return rc;
        }
        s->entropy = holder;
        s->entropyGiven = 0;
    }
    // Done for every choice, and before instantiation, so that the generator can draw on the
    // source just settled.
    if (int rc = connectEntropy(s)) return rc;
    if (!instantiate) return 0;
    return zi_err_map_status(zi_rand_ctx_ctrl(s->top, ZI_RAND_CTRL_INSTANTIATE, 0, nullptr));
}

// Pulls entropy bytes out of the entropy object and feeds them to the stack as an ordinary seed.
// The mode is passed to Z_CR_random_get_entropy, which accepts only 1 and 2.
int zi_rand_obj_reseed_from_entropy(Z_CR* object, ZI_RANDOM_STATE* s, std::int32_t mode, std::uint32_t length) {
    if (int rc = zi_cr_random_ensure_entropy(object, s)) return rc;
    // The block is declared as secret and belongs to this scope, so every return below gives it
    // up.
    ZiMemBlock block(object->mem, ZiMemBlock::Contents::Secret);
    if (ZiStatus allocated = block.allocate(length)) return zi_err_map_status(allocated);
    auto* bytes = block.get<std::uint8_t>();
    std::uint32_t got = 0;
    int rc = Z_CR_random_get_entropy(s->entropy, length, mode, bytes, &got);
    // Seeds with the count delivered, not the count requested, so unfilled buffer space is never
    // taken for entropy.
    if (rc == 0) rc = zi_err_map_status(zi_rand_ctx_seed(s->top, bytes, got));
    return rc;
}

// Looks up the algorithm's item in the object's crypto context, gets its digest method and hands
// that to the stack under the setting id the caller names.
int zi_rand_set_digest_alg(Z_CR* object, ZI_RANDOM_STATE* s, std::int32_t algorithm, std::int32_t id,
                           std::int32_t argument) {
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_CR_CTX_get_resource(object->ctx, object->mem, ZI_RES_CR_IMPL, algorithm,
                                   static_cast<std::uint32_t>(ZI_PROV_DEFAULT_SET), nullptr, 0, nullptr, &item);
    if (rc != 0) return rc;
    if (item->getData == nullptr) return Z_ERR_NOT_SUPPORTED;
    const Z_DIGEST_METHOD* digest = nullptr;
    rc = item->getData(item, ZI_PROV_REQ_DIGEST_METHOD, &digest);
    if (rc != 0) return rc;
    // The setter takes a plain void pointer for every kind of value, so const has to be cast away
    // here.
    return zi_err_map_status(zi_rand_ctx_set_info(s->top, id, argument, const_cast<Z_DIGEST_METHOD*>(digest)));
}

// Mixes in the file's status record and then up to maximum bytes of its content. Whatever goes
// wrong is reported as Z_ERR_FAILED, without the underlying code.
int zi_rand_seed_from_file(Z_CR* object, const char* path, std::uint32_t maximum) {
    if (path == nullptr) return Z_ERR_FAILED;
    struct stat status {};
    if (::stat(path, &status) != 0) return Z_ERR_FAILED;
    std::uint8_t record[kStatusBytes] = {};
    // Copies no more than either side holds; if the platform's stat structure is shorter than 48
    // bytes, the rest of the record stays zero.
    std::memcpy(record, &status, std::min<std::size_t>(sizeof record, sizeof status));
    int rc = Z_CR_random_seed(object, record, sizeof record);
    zi_mem_wipe(record, sizeof record);
    if (rc != 0) return Z_ERR_FAILED;
    const ZEL::UniquePtr<std::FILE> file(std::fopen(path, "rb"));
    if (!file) return 0;  // the status record went in
    ZiMemBlock block(object->mem, ZiMemBlock::Contents::Secret);
    // If the allocation fails, rc keeps the loop from running, so the null chunk is not touched.
    rc = zi_err_map_status(block.allocate(kFileChunk));
    auto* chunk = block.get<std::uint8_t>();
    std::uint32_t total = 0;
    while (rc == 0 && total < maximum) {
        // The last read is cut to what is left: with a maximum of 2500 the reads ask for 1024,
        // 1024 and 452 bytes.
        const std::size_t want = std::min(kFileChunk, maximum - total);
        const std::size_t got = std::fread(chunk, 1, want, file.get());
        // End of file and a read error both stop here and count as success, with whatever was read
        // already seeded.
        if (got == 0) break;
        rc = Z_CR_random_seed(object, chunk, static_cast<std::uint32_t>(got));
        total += static_cast<std::uint32_t>(got);
    }
    return rc != 0 ? Z_ERR_FAILED : 0;
}

int zi_cr_random_seed(Z_CR* object, const std::uint8_t* data, std::uint32_t length) {
    return zi_err_map_status(zi_rand_ctx_seed(zi_random_state_of(object)->top, data, length));
}

int zi_cr_random_generate(Z_CR* object, std::uint32_t length, std::int32_t, std::uint8_t* buffer,
                          std::uint32_t* written) {
    std::uint32_t got = 0;
    ZiStatus rc = zi_rand_ctx_generate(zi_random_state_of(object)->top, buffer, &got, length);
    // On failure the caller is told 0 bytes, even if the stack had produced some, so a partial
    // result is not mistaken for usable output.
    if (written != nullptr) *written = rc == ZI_ST_OK ? got : 0;
    return zi_err_map_status(rc);
}

int zi_cr_random_detach(Z_CR* object) {
    zi_random_state_free(object, zi_random_state_of(object));
    object->implState = nullptr;
    return 0;
}

// The type behind out depends on the id: a string, context or object pointer, or a 32-bit number.
// Pointers are handed out without a new reference, so the caller must not free them.
int zi_cr_random_common_get(Z_CR* object, std::int32_t id, void* out) {
    ZI_RANDOM_STATE* s = zi_random_state_of(object);
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case ZI_RANDOM_NAME: {
        const char* name = nullptr;
        int rc = zi_err_map_status(zi_rand_ctx_get_info(s->top, ZI_RAND_INFO_NAME, 0, &name));
        if (rc == 0) *static_cast<const char**>(out) = name;
        return rc;
    }
    case ZI_RANDOM_STACK_TOP: *static_cast<Z_RAND_CTX**>(out) = s->top; return 0;
    case ZI_RANDOM_SELF: *static_cast<Z_CR**>(out) = object; return 0;
    case ZI_RANDOM_SEED_LENGTH: return giveNumber(out, static_cast<std::int32_t>(s->seedLength));
    case ZI_RANDOM_AUTO_ENTROPY: return giveNumber(out, (s->flags & ZI_RANDOM_FLAG_AUTO_ENTROPY) ? 1 : 0);
    case ZI_RANDOM_CALLBACK:
        // Reading the callback can therefore create and connect an entropy object, because the
        // callback is kept there and not in this state.
        if (int rc = zi_cr_random_ensure_entropy(object, s)) return rc;
        return Z_CR_get_info(s->entropy, ZI_RANDOM_CALLBACK, out);
    case ZI_RANDOM_ENTROPY_OBJECT: *static_cast<Z_CR**>(out) = s->entropy; return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

// Generators use this for the settings they share; an id not listed gets Z_ERR_NOT_SUPPORTED.
int zi_cr_random_common_set(Z_CR* object, std::int32_t id, void* value) {
    ZI_RANDOM_STATE* s = zi_random_state_of(object);
    std::int32_t n = 0;
    switch (id) {
    case ZI_RANDOM_SEED_FILE: return zi_rand_seed_from_file(object, static_cast<const char*>(value), kFileChunk);
    case ZI_RANDOM_SEED_LENGTH:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        s->seedLength = static_cast<std::uint32_t>(n);
        return 0;
    case ZI_RANDOM_AUTO_ENTROPY:
        if (int rc = zi_op_read_int(value, &n)) return rc;
        if (n != 0) s->flags |= ZI_RANDOM_FLAG_AUTO_ENTROPY;
        else s->flags &= ~ZI_RANDOM_FLAG_AUTO_ENTROPY;
        return 0;
    case ZI_RANDOM_CALLBACK:
        if (int rc = zi_cr_random_ensure_entropy(object, s)) return rc;
        return Z_CR_set_info(s->entropy, ZI_RANDOM_CALLBACK, value);
    case ZI_RANDOM_ENTROPY_OBJECT: {
        auto* given = static_cast<Z_CR*>(value);
        if (given == object) return Z_ERR_BAD_VALUE;  // a generator cannot feed itself
        // Three cases: a new object needs its own reference before it is stored, the object
        // already held is only connected again, and null goes on to drop the current one and clear
        // entropyGiven.
        if (given != nullptr && given != s->entropy) {
            if (int rc = takeReference(given)) return rc;
        } else if (given != nullptr) {
            return connectEntropy(s);
        }
        replaceEntropy(s, given);
        s->entropyGiven = given != nullptr ? 1 : 0;
        return connectEntropy(s);
    }
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

int Z_CR_random_get_entropy(Z_CR* object, std::uint32_t length, std::int32_t mode, std::uint8_t* buffer,
                            std::uint32_t* written) {
    if (mode != 1 && mode != 2) return Z_ERR_BAD_VALUE;
    if (object == nullptr || buffer == nullptr || written == nullptr) return Z_ERR_NULL_ARG;
    if (object->method == nullptr || object->method->header.kind != Z_CR_KIND_RANDOM) return Z_ERR_BAD_TYPE;
    // An object that has not been initialised yet is set up on first use, since its record is
    // needed below.
    if (object->impl == nullptr) {
        if (int rc = Z_CR_random_init(object)) return rc;
    }
    const auto* record = zi_cr_impl_as<ZI_CR_RANDOM_IMPL>(object);
    if (record->generate == nullptr) return Z_ERR_NOT_AVAILABLE;
    // Bit 0 of the generation flags asks an entropy object for its fast sources.
    return record->generate(object, length, mode == 1 ? 1 : 0, buffer, written);
}
