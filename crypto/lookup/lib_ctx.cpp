/*
 * Builds, shares, changes and searches reference-counted library contexts. The public functions
 * check their arguments and dispatch through the record's method table, of which there are two:
 * one for ordinary contexts and one for the read-only view a context caches. A search hands the
 * context's lists to its finder, with the mode filter joined in front when one is set. Changes to
 * lists, providers, filters, mode and finder run under the state lock and drop the cached view,
 * because the view owns copies that would not follow them. A separate lock guards the reference
 * counts.
 */
#include "lookup/lib_ctx_internal.h"

#include "base/lock.h"
#include "base/global.h"
#include "base/status.h"

namespace {

// Declared ahead because the method tables need these addresses, while the functions that build
// records need the tables.
[[nodiscard]] int ctxFree(Z_LIB_CTX* ctx);
[[nodiscard]] int ctxDuplicate(Z_LIB_CTX* ctx, Z_MEM* mem, Z_LIB_CTX** out);
[[nodiscard]] int ctxControl(Z_LIB_CTX* ctx, std::int32_t command, std::int32_t flag, void* argument);
[[nodiscard]] int ctxSetInfo(Z_LIB_CTX* ctx, std::int32_t id, void* value);
[[nodiscard]] int ctxGetInfo(Z_LIB_CTX* ctx, std::int32_t id, void* out);
[[nodiscard]] int ctxFind(Z_LIB_CTX* ctx, Z_MEM* mem, const Z_RES_CRITERIA* criteria, Z_RES_CANDIDATES** candidates);
// Refuses without touching the out pointer, so the caller's variable keeps its old value.
[[nodiscard]] int viewRefuse(Z_LIB_CTX*, Z_MEM*, Z_LIB_CTX**) { return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED; }
[[nodiscard]] int viewRefuseInfo(Z_LIB_CTX*, std::int32_t, void*) { return Z_ERR_SHOULD_NOT_HAVE_BEEN_CALLED; }
[[nodiscard]] int viewControl(Z_LIB_CTX* ctx, std::int32_t command, std::int32_t flag, void* argument);

// The entries are positional and must follow the member order of Z_LIB_CTX_METHOD.
constexpr Z_LIB_CTX_METHOD kContextMethod = {
    ZI_METHOD_HEADER_V1, ctxFree, ctxDuplicate, ctxControl, ctxSetInfo, ctxGetInfo, ctxFind,
};

// The shared view refuses every change.
constexpr Z_LIB_CTX_METHOD kSharedViewMethod = {
    ZI_METHOD_HEADER_V1, ctxFree, viewRefuse, viewControl, viewRefuseInfo, ctxGetInfo, ctxFind,
};

// May return null for a provider without that slot. addProvider tests for this before storing a
// provider, so copyParts can call the result directly on stored ones.
ZI_CONTROL_FN providerControl(void* provider) {
    return reinterpret_cast<ZI_CONTROL_FN>(zi_method_slot(zi_obj_method(provider), 5));
}

// Uses a lock of its own rather than the state lock, so it can be called while the state lock is
// held, as the shared-view request does.
void addReference(Z_LIB_CTX* ctx) {
    zi_lockset_add(ctx->locks, ZI_LOCK_LIB_CTX_REFS, &ctx->references, 1);
}

// Releases the cached shared view; holders of it keep their own references.
void discardView(Z_LIB_CTX* ctx) {
    Z_LIB_CTX* view = ctx->shared;
    // The field is cleared before the release, so the context no longer points at a view that may
    // be about to go. With no view cached, the free call gets null and returns at once.
    ctx->shared = nullptr;
    zi_lib_ctx_free(view);
}

// Tears the record down without looking at the reference count, so it is for the last holder or
// for a record still being built. newRecord zeroes the block, which is why parts not reached yet
// show up as null or a zero count here. The record goes last, since its memory object and lock set
// are read up to that point.
void releaseParts(Z_LIB_CTX* ctx) {
    discardView(ctx);
    if (ctx->finder != nullptr) ctx->finder->method->free(ctx->finder);
    ctx->finder = nullptr;
    if (ctx->lists.method != nullptr) ctx->lists.method->release(&ctx->lists);
    for (std::int32_t i = 0; i < ctx->providerCount; ++i) zi_obj_release(ctx->providers[i]);
    zi_mem_free(ctx->mem, ctx->providers);
    zi_lockset_release(ctx->locks);
    zi_mem_free(ctx->mem, ctx);
}

[[nodiscard]] int ctxFree(Z_LIB_CTX* ctx) {
    // The test relies on getting the count after the decrement: going from 2 to 1 keeps the
    // record, going from 1 to 0 releases it.
    if (zi_lockset_add(ctx->locks, ZI_LOCK_LIB_CTX_REFS, &ctx->references, -1) > 0) return 0;
    releaseParts(ctx);
    return 0;
}

// The new record starts with one reference, which belongs to the caller. Everything not set here
// is zero, so releaseParts can be run on it at any later stage of construction.
[[nodiscard]] int newRecord(Z_MEM* mem, const Z_LIB_CTX_METHOD* method, Z_LIB_CTX** out) {
    void* block = nullptr;
    int rc = zi_mem_alloc_zero(mem, sizeof(Z_LIB_CTX), &block);
    if (rc != 0) return rc;
    auto* ctx = static_cast<Z_LIB_CTX*>(block);
    ctx->method = method;
    ctx->mem = mem;
    ctx->references = 1;
    *out = ctx;
    return 0;
}

// What a duplicate and the shared view take over from their source: the index (shared),
// a copy of the finder and of the provider array, and the lock set.
[[nodiscard]] int copyParts(Z_LIB_CTX* from, Z_LIB_CTX* to) {
    // A failure further down leaves the parts already taken in the target; both callers then pass
    // it to releaseParts. The lock set is referenced before it is stored, so that release is
    // balanced.
    from->lists.method->copy(&from->lists, &to->lists);
    zi_lockset_reference(from->locks);
    to->locks = from->locks;
    int rc = from->finder->method->copy(from->finder, to->mem, &to->finder);
    if (rc != 0) return rc;
    if (from->providerCount > 0) {
        void* block = nullptr;
        rc = zi_mem_alloc(to->mem, static_cast<std::uint32_t>(from->providerCount * sizeof(void*)), &block);
        if (rc != 0) return rc;
        to->providers = static_cast<void**>(block);
        for (std::int32_t i = 0; i < from->providerCount; ++i) {
            void* provider = from->providers[i];
            rc = providerControl(provider)(provider, ZI_PROVIDER_REQ_REFERENCE, nullptr);
            if (rc != 0) return rc;
            // The count rises only once the provider has accepted the reference. If the third of
            // three refuses, the count is 2 and releaseParts releases just the first two.
            to->providers[to->providerCount++] = provider;
        }
    }
    return 0;
}

// Runs with the state lock held by ctxControl, so the parts being copied are not changed meanwhile
// by another locked command. The view comes from the context's memory object and starts with one
// reference, the one the cache keeps.
[[nodiscard]] int makeSharedView(Z_LIB_CTX* ctx, Z_LIB_CTX** out) {
    Z_LIB_CTX* view = nullptr;
    int rc = newRecord(ctx->mem, &kSharedViewMethod, &view);
    if (rc != 0) return rc;
    rc = copyParts(ctx, view);
    // The view's own modeFilter field stays null, so ctxFind goes straight to the view's finder
    // and the filter is not applied a second time.
    if (rc == 0 && ctx->modeFilter != nullptr) {
        // The view applies the context's mode as one of its own stages.
        Z_RES_FILTER_PAIR pair{ctx->modeFilter, nullptr};
        rc = view->finder->method->add(view->finder, &pair, 1);
    }
    if (rc != 0) {
        releaseParts(view);
        return rc;
    }
    // Copied for reporting only: a query for the level on the view answers as on the context,
    // though the filtering is done by the finder stage.
    view->modeLevel = ctx->modeLevel;
    *out = view;
    return 0;
}

// Makes an independent, changeable context, in the given memory object or in the source's when
// that is null. The mode is copied as fields, unlike in the view. The cached view and the observer
// argument are not taken over and start out null.
[[nodiscard]] int ctxDuplicate(Z_LIB_CTX* ctx, Z_MEM* mem, Z_LIB_CTX** out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    Z_LIB_CTX* copy = nullptr;
    int rc = newRecord(mem != nullptr ? mem : ctx->mem, &kContextMethod, &copy);
    if (rc != 0) return rc;
    rc = copyParts(ctx, copy);
    if (rc != 0) {
        releaseParts(copy);
        return rc;
    }
    copy->modeFilter = ctx->modeFilter;
    copy->modeLevel = ctx->modeLevel;
    *out = copy;
    return 0;
}

// Looks up the observer item in the context's own lists and has the finder report to it.
[[nodiscard]] int installObserver(Z_LIB_CTX* ctx, void* argument) {
    // Goes through the ordinary lookup, so the mode filter and the finder's stages apply to the
    // observer item too. The callers in this unit run it without holding the state lock.
    const Z_RES_ITEM* item = nullptr;
    int rc = Z_LIB_CTX_get_resource(ctx, ZI_RES_OBSERVER, ZI_RES_OBSERVER_SUBTYPE, 0, nullptr, &item);
    if (rc != 0) return rc;
    const Z_RES_OBSERVER_METHOD* observer = nullptr;
    rc = Z_RES_ITEM_get_data(item, &observer);
    if (rc != 0) return rc;
    return ctx->finder->method->observe(ctx->finder, observer, argument);
}

// Called under the state lock. The provider's list joins the context's lists, and the provider
// itself is kept in the array with a reference that releaseParts gives back.
[[nodiscard]] int addProvider(Z_LIB_CTX* ctx, void* provider) {
    if (provider == nullptr || zi_obj_method(provider) == nullptr) return Z_ERR_NULL_ARG;
    ZI_CONTROL_FN control = providerControl(provider);
    if (control == nullptr) return Z_ERR_NOT_SUPPORTED;
    Z_RES_LIST list = nullptr;
    int rc = control(provider, ZI_PROVIDER_REQ_LIST, &list);
    if (rc != 0) return rc;
    void* block = ctx->providers;
    auto count = static_cast<std::uint32_t>(ctx->providerCount);
    // Room is made before the list is added, so running out of memory leaves the lists as they
    // were. With two providers and 8-byte pointers the block grows from 16 to 24 bytes; the count
    // itself changes only at the end.
    rc = zi_mem_realloc(ctx->mem, count * sizeof(void*), (count + 1) * sizeof(void*), &block);
    if (rc != 0) return rc;
    ctx->providers = static_cast<void**>(block);
    rc = ctx->lists.method->add(&ctx->lists, list);
    if (rc != 0) return rc;
    rc = control(provider, ZI_PROVIDER_REQ_REFERENCE, nullptr);
    if (rc != 0) return rc;
    ctx->providers[ctx->providerCount++] = provider;
    return 0;
}

// Commands that change the context run under lock 4 and drop the cached shared view.
[[nodiscard]] int changeUnderLock(Z_LIB_CTX* ctx, std::int32_t command, std::int32_t flag, void* argument) {
    ZiLockGuard held(ctx->locks, ZI_LOCK_LIB_CTX_STATE);
    int rc = Z_ERR_BAD_TYPE;
    switch (command) {
    case Z_LIB_CTX_CTRL_ADD_LIST:
        rc = argument == nullptr ? Z_ERR_NULL_ARG : ctx->lists.method->add(&ctx->lists, static_cast<Z_RES_LIST>(argument));
        break;
    case Z_LIB_CTX_CTRL_ADD_PROVIDER:
        rc = addProvider(ctx, argument);
        break;
    case Z_LIB_CTX_CTRL_ADD_FILTER:
        rc = argument == nullptr ? Z_ERR_NULL_ARG
                                 : ctx->finder->method->add(ctx->finder, static_cast<Z_RES_FILTER_PAIR*>(argument), flag);
        break;
    default:
        break;
    }
    // The view has its own finder and provider array, so it would miss the change; the next shared
    // request builds a new one. Callers still holding the old view go on with the earlier state.
    if (rc == 0) discardView(ctx);
    return rc;
}

[[nodiscard]] int ctxControl(Z_LIB_CTX* ctx, std::int32_t command, std::int32_t flag, void* argument) {
    switch (command) {
    case Z_LIB_CTX_CTRL_REFERENCE:
        addReference(ctx);
        return 0;
    case Z_LIB_CTX_CTRL_SHARED: {
        if (argument == nullptr) return Z_ERR_NULL_ARG;
        // The lock covers both the test and the build, so two callers cannot each create a view
        // when locks are installed. After the first request the view has two references, one for
        // the cache and one for the caller.
        ZiLockGuard held(ctx->locks, ZI_LOCK_LIB_CTX_STATE);
        int rc = 0;
        if (ctx->shared == nullptr) rc = makeSharedView(ctx, &ctx->shared);
        if (rc == 0) {
            addReference(ctx->shared);
            *static_cast<Z_LIB_CTX**>(argument) = ctx->shared;
        }
        return rc;
    }
    case Z_LIB_CTX_CTRL_ADD_LIST:
    case Z_LIB_CTX_CTRL_ADD_PROVIDER: {
        // The state lock is taken and released inside this call, so the observer lookup below runs
        // without it.
        int rc = changeUnderLock(ctx, command, flag, argument);
        // New lists may bring the observer item the argument was waiting for. The addition
        // stands either way, and the observer installed before stays when this one is refused.
        if (rc == 0 && ctx->observerArgument != nullptr) static_cast<void>(installObserver(ctx, ctx->observerArgument));
        return rc;
    }
    case Z_LIB_CTX_CTRL_ADD_FILTER:
        return changeUnderLock(ctx, command, flag, argument);
    default:
        return Z_ERR_BAD_TYPE;
    }
}

// A view is its own shared view: asking it for one adds a reference and returns the same pointer.
// The commands that add lists, providers or filters end in the default case, so they get
// Z_ERR_BAD_TYPE, not the code viewRefuse gives.
[[nodiscard]] int viewControl(Z_LIB_CTX* ctx, std::int32_t command, std::int32_t, void* argument) {
    switch (command) {
    case Z_LIB_CTX_CTRL_REFERENCE:
        addReference(ctx);
        return 0;
    case Z_LIB_CTX_CTRL_SHARED:
        if (argument == nullptr) return Z_ERR_NULL_ARG;
        addReference(ctx);
        *static_cast<Z_LIB_CTX**>(argument) = ctx;
        return 0;
    default:
        return Z_ERR_BAD_TYPE;
    }
}

// Filter and level are stored together under the lock so that they stay a matching pair. The view
// has to go because the old filter is built into its finder.
[[nodiscard]] int setMode(Z_LIB_CTX* ctx, const Z_RES_FILTER* filter, std::int32_t level) {
    ZiLockGuard held(ctx->locks, ZI_LOCK_LIB_CTX_STATE);
    ctx->modeFilter = filter;
    ctx->modeLevel = level;
    discardView(ctx);
    return 0;
}

// The context takes ownership of the finder when this returns 0; on the null error nothing has
// changed.
[[nodiscard]] int setFinder(Z_LIB_CTX* ctx, ZI_FINDER* finder) {
    if (finder == nullptr) return Z_ERR_NULL_ARG;
    ZI_FINDER* old = nullptr;
    {
        ZiLockGuard held(ctx->locks, ZI_LOCK_LIB_CTX_STATE);
        old = ctx->finder;
        ctx->finder = finder;
        discardView(ctx);
    }
    // The old finder is freed after the lock is released. Setting the finder already in place must
    // not free it, hence the comparison.
    if (old != nullptr && old != finder) old->method->free(old);
    // The finder is in place and owned by the context either way; failing here would tell
    // the caller to free a finder the context holds. One that refuses the observer runs
    // without one, as a context without an observer item does.
    if (ctx->observerArgument != nullptr) static_cast<void>(installObserver(ctx, ctx->observerArgument));
    return 0;
}

// A null argument switches observing off. Otherwise the argument is remembered only after the
// finder has accepted the observer, and later additions of lists or providers, or a new finder,
// repeat the installation with it.
[[nodiscard]] int setObserver(Z_LIB_CTX* ctx, void* argument) {
    if (argument == nullptr) {
        ctx->observerArgument = nullptr;
        return ctx->finder->method->observe(ctx->finder, nullptr, nullptr);
    }
    int rc = installObserver(ctx, argument);
    if (rc == 0) ctx->observerArgument = argument;
    return rc;
}

// What the value points at depends on the id: the level is read through a pointer to an integer,
// while a filter, finder or observer argument is the pointer itself. Level 2 selects
// Z_MODE_FILTER_FIPS140_SSL, and level 0 selects no filter.
[[nodiscard]] int ctxSetInfo(Z_LIB_CTX* ctx, std::int32_t id, void* value) {
    switch (id) {
    case Z_LIB_CTX_INFO_MODE_LEVEL: {
        if (value == nullptr) return Z_ERR_NULL_ARG;
        std::int32_t level = *static_cast<const std::int32_t*>(value);
        if (level < 0 || level > 4) return Z_ERR_BAD_VALUE;
        return setMode(ctx, zi_mode_filter_for_level(level), level);
    }
    case Z_LIB_CTX_INFO_MODE_FILTER: {
        const auto* filter = static_cast<const Z_RES_FILTER*>(value);
        // A filter that is not one of the four built-in mode filters is still stored and applied,
        // but its level reads as 0. Null clears the mode.
        return setMode(ctx, filter, zi_mode_level_of(filter));
    }
    case Z_LIB_CTX_INFO_FINDER:
        return setFinder(ctx, static_cast<ZI_FINDER*>(value));
    case Z_LIB_CTX_INFO_OBSERVER:
        return setObserver(ctx, value);
    default:
        return Z_ERR_BAD_TYPE;
    }
}

// The id decides the type written through the out pointer. Pointers are handed out without taking
// a reference, so they are borrowed from the context.
[[nodiscard]] int ctxGetInfo(Z_LIB_CTX* ctx, std::int32_t id, void* out) {
    if (out == nullptr) return Z_ERR_NULL_ARG;
    switch (id) {
    case Z_LIB_CTX_INFO_MODE_LEVEL:
        *static_cast<std::int32_t*>(out) = ctx->modeLevel;
        return 0;
    case Z_LIB_CTX_INFO_MEM:
        *static_cast<Z_MEM**>(out) = ctx->mem;
        return 0;
    case Z_LIB_CTX_INFO_LOCKS:
        *static_cast<Z_LOCKSET**>(out) = ctx->locks;
        return 0;
    case Z_LIB_CTX_INFO_OBSERVER:
        *static_cast<void**>(out) = ctx->observerArgument;
        return 0;
    case Z_LIB_CTX_INFO_MODE_FILTER:
        *static_cast<const Z_RES_FILTER**>(out) = ctx->modeFilter;
        return 0;
    default:
        return Z_ERR_BAD_TYPE;
    }
}

// Without a mode filter the criteria go to the finder untouched. With one, a joined copy is
// searched instead, and the caller's criteria are never modified.
[[nodiscard]] int ctxFind(Z_LIB_CTX* ctx, Z_MEM* mem, const Z_RES_CRITERIA* criteria, Z_RES_CANDIDATES** candidates) {
    if (criteria == nullptr || candidates == nullptr) return Z_ERR_NULL_ARG;
    if (mem == nullptr) mem = ctx->mem;
    if (ctx->modeFilter == nullptr) return ctx->finder->method->find(ctx->finder, &ctx->lists, mem, criteria, candidates);

    // The mode filter runs ahead of the criteria's own extra filters.
    const Z_RES_FILTER_PAIR mode{ctx->modeFilter, nullptr};
    ZI_JOINED_CRITERIA withMode;
    int rc = zi_joined_criteria_init(&withMode, &mode, 1, criteria, mem);
    if (rc != 0) return rc;
    rc = ctx->finder->method->find(ctx->finder, &ctx->lists, mem, &withMode.criteria, candidates);
    // Released whatever the search returned, and only after it, because the finder reads the
    // joined pairs during the call.
    zi_joined_criteria_release(&withMode);
    return rc;
}

}  // namespace

// Every step after the record is skipped once one has failed, so a single cleanup serves them all.
// The order matters: the list lock is made from the lock set, the list set needs that lock, and
// the given list can be added only to a set that is ready.
int zi_lib_ctx_new(Z_RES_LIST list, Z_LIB_CTX** out) {
    if (out == nullptr || list == nullptr) return Z_ERR_NULL_ARG;
    Z_MEM* mem = nullptr;
    int rc = zi_mem_get_default(&mem);
    if (rc != 0) return rc;
    Z_LIB_CTX* ctx = nullptr;
    rc = newRecord(mem, &kContextMethod, &ctx);
    if (rc != 0) return rc;
    auto* factory = static_cast<const Z_LOCK_FACTORY*>(zi_global_get(ZI_GLOBAL_LOCK_FACTORY));
    rc = zi_lockset_new(mem, factory, &ctx->locks);
    Z_LOCK* listLock = nullptr;
    if (rc == 0) rc = zi_lockset_new_lock(ctx->locks, mem, &listLock);
    if (rc == 0) rc = zi_list_set_init(&ctx->lists, mem, listLock);
    if (rc == 0) rc = zi_finder_new(mem, &ctx->finder);
    if (rc == 0) rc = ctx->lists.method->add(&ctx->lists, list);
    if (rc != 0) {
        // A null method means the list set was never set up and did not take the lock over, so it
        // is released here. Otherwise releasing the list set in releaseParts deals with it.
        if (ctx->lists.method == nullptr) zi_lock_release(listLock);
        releaseParts(ctx);
        return rc;
    }
    *out = ctx;
    return 0;
}

// Gives up one reference, on a view as well as on a context. Null is accepted, which discardView
// depends on.
int zi_lib_ctx_free(Z_LIB_CTX* ctx) {
    if (ctx == nullptr || ctx->method == nullptr) return 0;
    if (ctx->method->free != nullptr) ctx->method->free(ctx);
    return 0;
}

int Z_LIB_CTX_free(Z_LIB_CTX* ctx) { return zi_lib_ctx_free(ctx); }

int Z_LIB_CTX_reference(Z_LIB_CTX* ctx) {
    if (ctx == nullptr || ctx->method == nullptr) return Z_ERR_NULL_ARG;
    return ctx->method->control(ctx, Z_LIB_CTX_CTRL_REFERENCE, 0, nullptr);
}

// The caller receives a reference of its own and has to free it.
int Z_LIB_CTX_get_shared(Z_LIB_CTX* ctx, Z_LIB_CTX** out) {
    if (ctx == nullptr || ctx->method == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    return ctx->method->control(ctx, Z_LIB_CTX_CTRL_SHARED, 0, out);
}

int Z_LIB_CTX_get_info(Z_LIB_CTX* ctx, std::int32_t id, void* out) {
    if (ctx == nullptr || ctx->method == nullptr) return Z_ERR_NULL_ARG;
    return ctx->method->getInfo(ctx, id, out);
}

// The pointer is both input and output and must not be null itself; only the memory object it
// refers to may be.
int zi_lib_ctx_default_mem(Z_LIB_CTX* ctx, Z_MEM** mem) {
    return *mem != nullptr ? 0 : Z_LIB_CTX_get_info(ctx, Z_LIB_CTX_INFO_MEM, mem);
}
