// Fuzz target: bytes read through the CMS stream readers as a message of any content type, from
// a source that hands them out in pieces of a size the first byte chooses, into a buffer of a size
// the second byte chooses. A reader must end in a clean 0 or a failure, never hand out more
// bytes than the message holds, and never read outside what it was given.

#include "harness/FuzzSeeds.h"

#include "pkix/cms/cms.h"
#include "pkix/cms/cms_ctx.h"
#include "pkix/cms/stream/cms_stream.h"
#include "pkix/cms/fuzz/FuzzSource.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using fuzz_source::kSource;
using fuzz_source::Source;

// Two bytes of piece and buffer size, then a streamed Data message, a SignedData message openssl
// streamed (-stream -indef, no attributes, no certificates) and an EnvelopedData message openssl wrote.
constexpr const char* kSeedData = "0107308006092a864886f70d010701a080248004076d6573736167650000000000000000";
constexpr const char* kSeedSigned =
    "0310"
    "308006092a864886f70d010702a0803080020101310d300b0609608648016503040201308006092a864886f70d010701a080"
    "248004076d6573736167650000000000003181ce3081cb0201013027300f310d300b06035504030c0466757a7a02141561fd"
    "0a5999464fac53bd9c864521c124d87bfc300b0609608648016503040201300d06092a864886f70d01010105000481806c5c"
    "09c9e672dc2041306bafeb56b1416a08cadb428b8c74f719230a8f9d4a154b1de81d637830cb7b58d0b3a123b6bd65f8fc0e"
    "dc0a005bee5c050923f072c75812ac27f2644f2d0e0f57ff5fc4bfd0c16a12c46e221f69c2658be30a23ecc6e78664a9b81c"
    "5d206bd21db64923aa7f669294ad4285f0ec211e7c1b79d00276000000000000";
constexpr const char* kSeedEnveloped =
    "0540"
    "3082011806092a864886f70d010703a0820109308201050201003181c13081be0201003027300f310d300b06035504030c04"
    "66757a7a02145d47f464538a89a2bba7de3bf2b8d48be661b3de300d06092a864886f70d01010105000481803e704162942f"
    "8555bcc625ae12f1bac6456a3e08a4874d575873ed60a982a7b67b9d99573a1fbd06a6e307e8470c873f852d3cb8e25c7df0"
    "2d2ddfc25b09f7e3314ce7e81f907e25064addfa5124c9bebd0810fb09cab3c9d1e8deca2c813a8825441abd17ed4d6f4e36"
    "004da0a3ae3db794592286f68d36a2eb1de73480ab18303c06092a864886f70d010701301d06096086480165030401020410"
    "dacb47681af46e86056c4e91263c27438010648b230f01dea3fb42f1fc6b513b85f9";

// The SignedData seed with its content the PKCS #7 way: an indefinite SEQUENCE in [0] where the
// constructed OCTET STRING was, so that the content goes through the DER converter and the wrap.
std::string elementContentSeed() {
    std::string seed = kSeedSigned;
    const std::string octets = "248004076d6573736167650000";
    const std::size_t at = seed.find(octets);
    if (at != std::string::npos) seed.replace(at, octets.size(), "308004076d6573736167650000");
    return seed;
}

std::vector<zel::fuzz::Seed> seeds() {
    return {zel::fuzz::hexSeed(kSeedData), zel::fuzz::hexSeed(kSeedSigned), zel::fuzz::hexSeed(kSeedEnveloped),
            zel::fuzz::hexSeed(elementContentSeed().c_str())};
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

Z_LIB_CTX* lib = nullptr;
Z_CMS_CTX* ctx = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 || zi_cms_ctx_create(lib, nullptr, &ctx) != 0) {
        fail("no CMS context");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1 << 20) return 0;
    const std::vector<std::uint8_t> message(data + 2, data + size);  // a real allocation, so overreads show
    const std::size_t piece = 1 + data[0] % 16;
    const std::size_t room = 1 + data[1] % 64;
    for (std::uint32_t type : {ZI_CMS_DATA, ZI_CMS_SIGNED_DATA, ZI_CMS_ENVELOPED_DATA}) {
        void* content = nullptr;
        if (zi_cms_ctx_new_content(ctx, type, nullptr, &content) != 0) fail("no content object");
        Source source{message.data(), message.size(), 0, piece};
        Z_BIO* below = Z_BIO_new(&kSource, nullptr);
        Z_BIO* top = nullptr;
        if (below == nullptr || zi_cms_stream_new(lib, nullptr, ZI_CMS_STREAM_SKIP_VERIFY, content, &top) != 0) {
            fail("no streams");
        }
        below->methodData = &source;
        zi_cms_stream_push(top, below);
        std::vector<std::uint8_t> buffer(room);
        std::size_t total = 0;
        for (int reads = 0; reads < 4 * (1 << 20); ++reads) {
            const int got = Z_BIO_read(top, buffer.data(), static_cast<std::int32_t>(room));
            if (got <= 0) break;
            if (static_cast<std::size_t>(got) > room) fail("a read handed out more than its buffer");
            total += static_cast<std::size_t>(got);
            if (total > message.size() + 4) fail("more content than the message holds");
        }
        static_cast<void>(Z_BIO_free(top));
        static_cast<void>(Z_BIO_free(below));
        static_cast<void>(Z_CMS_free(content));
    }
    return 0;
}
