// Fuzz target: bytes read as an EnvelopedData message through the top-level CMS stream, whose
// recipient-selection triple (command 191) hands the first recipient a fixed RSA key, so that the
// content key is unwrapped (or replaced by a random one when the key does not fit) and the content
// goes through the decrypting cipher stream, the wrap and the trailer. The source hands the bytes
// out in pieces of a size the first byte chooses, into a buffer of a size the second byte chooses.
// A read must end in 0 or a failure, never hand out more than its buffer or more than the message
// holds, and never read outside what it was given.

#include "harness/FuzzSeeds.h"

#include "pkix/cms/cms.h"
#include "pkix/cms/cms_ctx.h"
#include "pkix/cms/cms_ktri.h"
#include "pkix/cms/stream/cms_stream.h"
#include "pkix/cms/fuzz/FuzzSource.h"
#include "pkix/cms/stream/cms_stream_enveloped.h"
#include "z_global.h"
#include "z_lib_ctx.h"
#include "z_pkey.h"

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

// RSA-1024 private key (RSAPrivateKey) and a message openssl streamed for it (-stream -indef, AES-128),
// behind two bytes of piece and buffer size.
constexpr const char* kKey =
    "3082025e02010002818100bfce5d853757107976c4ae5c0b9c37e34ca8ac06b73ef005ca8b4641f9e2359cb3102ff4594123"
    "99b5909bf2146a40d8f314c53624726a0022d246757126fc512487df1250a0c8bade3f4dee085728eb05f14f6d9f088ec177"
    "8ce26e0df5ff170446273c459cace4f46a870df4256c41af31fcbbe9338f24296c69656e3a718502030100010281810083b1"
    "e7d87e04d394f28d5cc26a5e5aa9408b57824cf373ce2621b69dba3b2d60683a2712f8ed96ca0536433cd5f3968edf685578"
    "355231a1e246ca85fca92df84044b7c696a3de91b7305af179f17c70a05392af4f90bede17a37d883ba955c8225b1be00f53"
    "480c5b1c9372949d46c76e93be3da8acd21e16a9b8ce4b8e6c41024100e5bb33a169a79eb0d2be87ab1f238c464a77475ee5"
    "b166b7ef2e20941d3ba905c97011abff2abc461a9afca8ee0795b4796b567ae5fddf6a4e105af7449d1afd024100d5bd0065"
    "2e2450aea7eb7d99c19f59c5cdfceed0c1a572a9a2366d0a079109445433e882a31d12a7af6606cf404e5022caea73c59c1e"
    "a6fb78930cf6619d4b290240025857dd94f386162e008de7fc48639d301369a2195c273d476ec41c5ef405f4ae2abbb372c6"
    "5fe7a34be3ba61bba816908abcf64234c63c1291ee2bca02848d024100d34851ebb301130093dda5fb27fb6db2ab3d2c960f"
    "d68cd24317aa121008bf305c4c33bb6fa27d9e653465e6d99a907cd4398ed7f8cc1424e1bbfb44529a3a81024100a3e16295"
    "1e7d82ad67c66576fef2ff9f3645209d6ee731f7d1df9a1243c88d157d51cb336b0acf4be91548bf60bffbeab737bd7e4ed3"
    "c0508b2567533c811017";
constexpr const char* kSeedStreamed =
    "0520"
    "308006092a864886f70d010703a08030800201003181c13081be0201003027300f310d300b06035504030c0466757a7a0214"
    "6c721099c51aa0adbe04c5ca8344a4b9a7e36e2b300d06092a864886f70d0101010500048180389826dd52be98c2c20538e6"
    "10d17485f1cfe4670c8bb605e1f563c5602fa8c58642bcddde6115c8caa86b3df75c41585cb8f8b7b5ae99f66d1b7bf5969c"
    "cf63f7b668d989068428910531666da072fd82c573888ad803465666adf572bb26fa7b96ec10f552df4c8a301a6d2e605fd0"
    "db258e22d8d53ea17b99c9b68f17d4df308006092a864886f70d010701301d060960864801650304010204107b68025df84a"
    "383bb888e39c70c10fe0a0800420c7263dfa691611e315c7eba45d709e1ff3a686f7686038bbc8449e4673c9c5cb04102f2e"
    "7d6db5893c2ed6b43682a2d7e59100000000000000000000";

std::vector<zel::fuzz::Seed> seeds() { return {zel::fuzz::hexSeed(kSeedStreamed)}; }

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::vector<std::uint8_t> bytesOfHex(const char* text) {
    std::vector<std::uint8_t> out;
    const std::string hex(text);
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        out.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return out;
}

Z_LIB_CTX* lib = nullptr;
Z_CMS_CTX* ctx = nullptr;
Z_PKEY* key = nullptr;

// The first recipient, given the fixed key.
[[nodiscard]] int selectFirst(void* content, void*, void** recipient) {
    ZI_CMS_ENTRY_AT first{0, nullptr};
    int rc = Z_CMS_get_info(content, ZI_CMS_INFO_RECIPIENT, &first);
    if (rc == 0 && first.result == nullptr) rc = 10008;
    if (rc == 0) rc = zi_cms_part_set_info(first.result, ZI_KTRI_PRIVATE_KEY, 1, key);
    if (rc == 0) *recipient = first.result;
    return rc;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    Z_PKEY_CTX* keys = nullptr;
    const std::vector<std::uint8_t> der = bytesOfHex(kKey);
    if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 || zi_cms_ctx_create(lib, nullptr, &ctx) != 0 ||
        Z_PKEY_CTX_new(lib, 0, Z_PKEY_RSA, &keys) != 0 ||
        Z_PKEY_from_private_binary(keys, nullptr, 0, Z_PKEY_RSA, static_cast<std::uint32_t>(der.size()), der.data(),
                                   nullptr, &key) != 0) {
        fail("no CMS context or key");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2 || size > 1 << 20) return 0;
    const std::vector<std::uint8_t> message(data + 2, data + size);  // a real allocation, so overreads show
    const std::size_t piece = 1 + data[0] % 16;
    const std::size_t room = 1 + data[1] % 64;
    void* content = nullptr;
    if (zi_cms_ctx_new_content(ctx, ZI_CMS_ENVELOPED_DATA, nullptr, &content) != 0) fail("no content object");
    Source source{message.data(), message.size(), 0, piece};
    Z_BIO* below = Z_BIO_new(&kSource, nullptr);
    Z_BIO* top = nullptr;
    if (below == nullptr || zi_cms_stream_new(lib, nullptr, 0, content, &top) != 0) fail("no streams");
    below->methodData = &source;
    zi_cms_stream_push(top, below);
    ZI_CMS_RECIPIENT_SELECTION triple{nullptr, selectFirst, nullptr};
    if (Z_BIO_ctrl(top, 191, 0, &triple) != 1) fail("the triple was refused");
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
    return 0;
}
