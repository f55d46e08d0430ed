// Fuzz target: bytes offered to the CMS decoders: as a ContentInfo to the CMS context, as bare
// Data content, and as a SET OF Attribute to the attribute-list reader. What decodes is written
// back, and a decoded object never reports more bytes consumed than it was given. The bytes also
// go to the key-transport and key-encryption-key recipients' readers; an EnvelopedData
// ContentInfo reaches its module through the context.

#include "harness/FuzzSeeds.h"

#include "pkix/cms/cms.h"
#include "pkix/cms/cms_attr.h"
#include "pkix/cms/cms_ctx.h"
#include "pkix/cms/cms_data.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// A Data ContentInfo, the same streamed with indefinite lengths, and the signed attributes of a
// message made by `openssl cms -sign`.
constexpr const char* kSeedData = "301606092a864886f70d010701a00904076d657373616765";
constexpr const char* kSeedStreamed = "308006092a864886f70d010701a080248004076d6573736167650000000000000000";
constexpr const char* kSeedAttributes =
    "a081e4301806092a864886f70d010903310b06092a864886f70d010701301c06092a864886f70d010905310f170d32363132"
    "31353131333334375a302f06092a864886f70d01090431220420ba84c4a29a12364b88959ce86486f36a0302195614d77198"
    "db0c340185833f2e307906092a864886f70d01090f316c306a300b060960864801650304012a300b06096086480165030401"
    "16300b0609608648016503040102300a06082a864886f70d0307300e06082a864886f70d030202020080300d06082a864886"
    "f70d0302020140300706052b0e030207300d06082a864886f70d0302020128";

// A key-transport recipient openssl wrote (a 1024-bit key, to keep the seed short).
constexpr const char* kSeedRecipient =
    "3081be0201003027300f310d300b06035504030c0466757a7a02145d47f464538a89a2bba7de3bf2b8d48be661b3de300d06"
    "092a864886f70d01010105000481803e704162942f8555bcc625ae12f1bac6456a3e08a4874d575873ed60a982a7b67b9d99"
    "573a1fbd06a6e307e8470c873f852d3cb8e25c7df02d2ddfc25b09f7e3314ce7e81f907e25064addfa5124c9bebd0810fb09"
    "cab3c9d1e8deca2c813a8825441abd17ed4d6f4e36004da0a3ae3db794592286f68d36a2eb1de73480ab18";

// An EnvelopedData message openssl wrote for that recipient.
constexpr const char* kSeedEnveloped =
    "3082011806092a864886f70d010703a0820109308201050201003181c13081be0201003027300f310d300b06035504030c04"
    "66757a7a02145d47f464538a89a2bba7de3bf2b8d48be661b3de300d06092a864886f70d01010105000481803e704162942f"
    "8555bcc625ae12f1bac6456a3e08a4874d575873ed60a982a7b67b9d99573a1fbd06a6e307e8470c873f852d3cb8e25c7df0"
    "2d2ddfc25b09f7e3314ce7e81f907e25064addfa5124c9bebd0810fb09cab3c9d1e8deca2c813a8825441abd17ed4d6f4e36"
    "004da0a3ae3db794592286f68d36a2eb1de73480ab18303c06092a864886f70d010701301d06096086480165030401020410"
    "dacb47681af46e86056c4e91263c27438010648b230f01dea3fb42f1fc6b513b85f9";

// An EnvelopedData message `openssl cms -encrypt -secretkey -secretkeyid` wrote, and its
// key-encryption-key recipient.
constexpr const char* kSeedKekEnveloped =
    "30818406092a864886f70d010703a07730750201023132a230020104300404020102300b0609608648016503040105041"
    "82ddcc57f919efbbc5f34fb14493e8b408c8a4c8f55007bcd303c06092a864886f70d010701301d06096086480165030"
    "4010204102618fb7599cc143b196410957bff058280103806ada2b8cb086e678b25b019450ddb";
constexpr const char* kSeedKekRecipient =
    "a230020104300404020102300b060960864801650304010504182ddcc57f919efbbc5f34fb14493e8b408c8a4c8f55007bcd";

std::vector<zel::fuzz::Seed> seeds() {
    return {zel::fuzz::hexSeed(kSeedData), zel::fuzz::hexSeed(kSeedStreamed), zel::fuzz::hexSeed(kSeedAttributes),
            zel::fuzz::hexSeed(kSeedRecipient),
            zel::fuzz::hexSeed(kSeedEnveloped), zel::fuzz::hexSeed(kSeedKekEnveloped),
            zel::fuzz::hexSeed(kSeedKekRecipient)};
}

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

Z_LIB_CTX* lib = nullptr;
Z_CMS_CTX* ctx = nullptr;

// Slot 7 of a recipient's table.
using RecipientEncode = int (*)(void* object, std::uint32_t flags, std::uint8_t* buffer, std::int32_t* length);

void writeBack(void* object) {
    std::int32_t length = 0;
    if (zi_cms_data_encode(object, 0, 0, nullptr, &length) != 0) return;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
    std::int32_t written = 0;
    if (zi_cms_data_encode(object, 0, length, out.data(), &written) != 0 || written != length) {
        fail("a decoded object could not be written back into the length it asked");
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 || zi_cms_ctx_create(lib, nullptr, &ctx) != 0) {
        fail("no CMS context");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    const auto length = static_cast<std::int32_t>(size);
    const std::vector<std::uint8_t> input(data, data + size);  // a real allocation, so overreads show
    for (std::uint32_t share : {0u, ZI_CMS_DATA_SHARE}) {
        void* object = nullptr;
        std::int32_t consumed = -1;
        if (zi_cms_ctx_decode(ctx, nullptr, share, 0, ZI_CMS_INPUT_CONTENT_INFO, length, input.data(), &consumed,
                              &object) == 0) {
            if (consumed < 0 || consumed > length) fail("consumed more than the input");
            writeBack(object);
            static_cast<void>(Z_CMS_free(object));
        } else if (object != nullptr) {
            fail("a failed decode handed out an object");
        }
        // The same bytes as the OCTET STRING of a Data object.
        if (zi_cms_ctx_new_content(ctx, ZI_CMS_DATA, nullptr, &object) != 0) fail("no Data object");
        if (zi_cms_data_decode_content(object, share, ZI_CMS_DATA_INPUT_OCTET_STRING, length, input.data(),
                                       &consumed) == 0) {
            if (consumed < 0 || consumed > length) fail("consumed more than the input");
            writeBack(object);
        }
        static_cast<void>(Z_CMS_free(object));
    }
    // The same bytes as each kind of recipient, written back through the part's own encoder.
    for (std::uint32_t kind : {ZI_CMS_PART_KEY_TRANSPORT, ZI_CMS_PART_KEK}) {
        void* recipient = nullptr;
        std::int32_t used = -1;
        if (zi_cms_part_new(ctx, nullptr, 0, kind, length, input.data(), &used, &recipient) != 0) continue;
        if (used < 0 || used > length) fail("a recipient consumed more than the input");
        const auto encode = reinterpret_cast<RecipientEncode>(zi_cms_table(recipient)->encode);
        std::int32_t needed = 0;
        if (encode(recipient, 0, nullptr, &needed) == 0) {
            std::vector<std::uint8_t> out(static_cast<std::size_t>(needed));
            std::int32_t written = needed;
            if (encode(recipient, 0, out.data(), &written) != 0 || written != needed) {
                fail("a recipient could not be written into the length it asked");
            }
        }
        static_cast<void>(zi_cms_part_free(recipient));
    }
    Z_ATTR_LIST* list = nullptr;
    if (zi_attr_list_new(ctx->mem, &list) != 0) fail("no list");
    for (std::uint32_t flags : {0u, ZI_ATTR_UNSIGNED}) {
        static_cast<void>(zi_attr_list_decode(input.data(), length, nullptr, flags, list));
    }
    std::int32_t needed = 0;
    if (zi_attr_list_encode(list, nullptr, nullptr, &needed, true, 0) == 0) {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(needed));
        std::int32_t written = needed;
        if (zi_attr_list_encode(list, nullptr, out.data(), &written, true, 0) != 0 || written != needed) {
            fail("the attribute list could not be written into the length it asked");
        }
    }
    zi_attr_list_free(list);
    return 0;
}
