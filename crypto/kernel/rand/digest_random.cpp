// "Digest Random": the seed generator's counter-and-offset construction over a digest (the
// provider's RANDOM_MD5 runs it over MD5). Bytes seeded set X; output continues X by one per
// block before the second seed and by the digest of nothing, made odd, after it.

#include "kernel/rand/rand_ids.h"
#include "kernel/rand/rand_methods.h"
#include "kernel/rand/rand_state.h"
#include "kernel/rand/seedgen.h"

namespace {

struct DigestRandomState {
    Z_SEEDGEN* generator;  // over the digest given with set_info (argument 32769)
};

constexpr const char* kName = "Digest Random";

DigestRandomState* stateOf(Z_RAND_CTX* ctx) { return zi_rand_state<DigestRandomState>(ctx); }

void digestCleanup(Z_RAND_CTX* ctx) {
    zi_seedgen_digest_free(stateOf(ctx)->generator);
    stateOf(ctx)->generator = nullptr;
}

ZiStatus digestSeed(Z_RAND_CTX* ctx, const std::uint8_t* bytes, std::uint32_t length) {
    Z_SEEDGEN* g = stateOf(ctx)->generator;
    if (g == nullptr) return ZI_ST_NO_METHOD;
    return zi_seedgen_seed(g, bytes, length);
}

ZiStatus digestGenerate(Z_RAND_CTX* ctx, std::uint8_t* out, std::uint32_t* outLength, std::uint32_t wanted) {
    Z_SEEDGEN* g = stateOf(ctx)->generator;
    if (outLength != nullptr) *outLength = 0;
    if (g == nullptr) return ZI_ST_NO_METHOD;
    ZiStatus rc = zi_seedgen_output(g, out, wanted);
    if (rc == ZI_ST_OK && outLength != nullptr) *outLength = wanted;
    return rc;
}

ZiStatus digestGetInfo(Z_RAND_CTX* ctx, std::int32_t id, std::int32_t, void* answer) {
    if (id == ZI_RAND_INFO_NAME) return zi_rand_answer_text(answer, kName);
    if (id == ZI_RAND_INFO_BLOCK_LENGTH) {
        Z_SEEDGEN* g = stateOf(ctx)->generator;
        return zi_rand_answer(answer, g != nullptr ? g->length : 0);
    }
    return ZI_ST_NOT_PROVIDED;
}

// The id is not examined: argument 32769 installs the digest (a fresh start).
ZiStatus digestSetInfo(Z_RAND_CTX* ctx, std::int32_t, std::int32_t argument, void* value) {
    if (argument != ZI_RAND_SUB_DIGEST) return ZI_ST_OK;
    if (value == nullptr) return ZI_ST_NULL_ARG;
    Z_SEEDGEN* made = nullptr;
    ZiStatus rc = zi_seedgen_digest_new(ctx->mem, static_cast<const Z_DIGEST_METHOD*>(value), &made);
    if (rc != ZI_ST_OK) return rc;
    digestCleanup(ctx);
    stateOf(ctx)->generator = made;
    return ZI_ST_OK;
}

constexpr Z_RAND_METHOD kDigestRandom = {
    nullptr,       digestCleanup, digestGenerate, digestSeed, nullptr, digestGetInfo,
    digestSetInfo, nullptr,       sizeof(DigestRandomState),
};

}  // namespace

const Z_RAND_METHOD* zi_rand_digest_method() { return &kDigestRandom; }
