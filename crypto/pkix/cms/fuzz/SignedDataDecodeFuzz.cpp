// Fuzz target: bytes offered to the SignedData reader, as a ContentInfo through the CMS context
// and as a bare SignerInfo. What decodes is written back, the writing read again must give the
// same bytes, and the signatures are checked (the result does not matter, only that checking a
// hostile message is safe).

#include "harness/FuzzSeeds.h"

#include "pkix/cms/cms.h"
#include "pkix/cms/cms_ctx.h"
#include "pkix/cms/signed_data.h"
#include "pkix/cms/signer_info.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

// Messages openssl signed with a 1024-bit key: with signed attributes and no certificates, and
// without attributes, naming the signer by key identifier, with its certificate.
constexpr const char* kSeedAttributes =
    "308201f706092a864886f70d010702a08201e8308201e4020101310d300b0609608648016503040201301606092a864886f7"
    "0d010701a00904076d657373616765318201b6308201b20201013027300f310d300b06035504030c0466757a7a02146139d7"
    "3eeda9cb774ec6240c86859e518d43f384300b0609608648016503040201a081e4301806092a864886f70d010903310b0609"
    "2a864886f70d010701301c06092a864886f70d010905310f170d3236313231353132343630375a302f06092a864886f70d01"
    "090431220420ab530a13e45914982b79f9b7e3fba994cfd1f3fb22f71cea1afbf02b460c6d1d307906092a864886f70d0109"
    "0f316c306a300b060960864801650304012a300b0609608648016503040116300b0609608648016503040102300a06082a86"
    "4886f70d0307300e06082a864886f70d030202020080300d06082a864886f70d0302020140300706052b0e030207300d0608"
    "2a864886f70d0302020128300d06092a864886f70d01010105000481800d34192aaba9d4ee203a776fe1b251a111de80c2c7"
    "67e45656b90f056cd74626082c327c7eadc8e083412afd722945ad1b4c0433dae30e33acc180402936a469e083ed2ff31b46"
    "0d189452e9e551b0c18e09b09ce897d6d59bf0de3c14faa3daccac95f59cbfb2af85205745fc795460b8166b1214611c162a"
    "2c945a4b21ba98";
constexpr const char* kSeedKeyId =
    "308202fd06092a864886f70d010702a08202ee308202ea020103310d300b0609608648016503040201301606092a864886f7"
    "0d010701a00904076d657373616765a08201fe308201fa30820163a00302010202146139d73eeda9cb774ec6240c86859e51"
    "8d43f384300d06092a864886f70d01010b0500300f310d300b06035504030c0466757a7a301e170d32363132313531323436"
    "30375a170d3236313231373132343630375a300f310d300b06035504030c0466757a7a30819f300d06092a864886f70d0101"
    "01050003818d0030818902818100a5cb5599fd389ef1f0888e32d56b6645f109449cea58984f3498d4e322d3504602a55cba"
    "98f71d0b21c9be4d813739756b5055353d1c7971681babd2c8e66c6b9eff1f96d6bcfd1461178efd7e1485f8d69eb6647ca9"
    "ade179aa7cf3dfd7fdbe3728cb6b7cb3b9dd15277169245e29515a6abe03fa810741a4233b10ca31d8330203010001a35330"
    "51301d0603551d0e04160414396df1cc0138d27757d07881ba15925dfcbfc70a301f0603551d23041830168014396df1cc01"
    "38d27757d07881ba15925dfcbfc70a300f0603551d130101ff040530030101ff300d06092a864886f70d01010b0500038181"
    "00895c6b0a52e70cda370aa7adc961adfa841ed90882a09900523ea7f47342e9514e206fa1eb10bebf67cfb259037224b753"
    "075c2a33f2a52bb1f8e19775814d72158d45e7ea7e3e9612993786d3a5fb777323c7aba0e41674f9c4f5361540407b2e4af7"
    "cc68333eb583836bce45c08671b81701c1168d3d5e1f92d903a050d96f3181bb3081b80201038014396df1cc0138d27757d0"
    "7881ba15925dfcbfc70a300b0609608648016503040201300d06092a864886f70d0101010500048180384c91a4ad4fc84bab"
    "6cbbbec9bb2a328a93fbb8b3f19b9aac96b63563a0e8d7535750e34ad089f3df79263d2cf68f18de6e113f7fa0b449c59c6e"
    "eb6e321a995ba8c93784151da7168b5d0de3961ba9cec504e6f594848348f8716b4d2c2cbd49ab0839ca0dffa2fc1f995714"
    "8d55cb9bab802550e9db7df9b4706e0191bef2";

// Only turns the hex strings into seed bytes, so it can run before the library or the context
// exists.
std::vector<zel::fuzz::Seed> seeds() { return {zel::fuzz::hexSeed(kSeedAttributes), zel::fuzz::hexSeed(kSeedKeyId)}; }

// Aborting is how a broken rule is reported: libFuzzer treats the abort as a crash and keeps the
// input that led to it. The message on stderr says which rule it was.
[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// Made once in LLVMFuzzerInitialize and shared by all runs, since a run only borrows them. What a
// run decodes it must free itself, or memory would grow from input to input.
Z_LIB_CTX* lib = nullptr;
Z_CMS_CTX* ctx = nullptr;

// Encodes in two passes: the first, with no buffer, asks for the length, and the second writes
// into a buffer of exactly that size. An object that cannot be encoded gives an empty vector,
// which the caller takes as nothing to compare. Once a length has been given, though, a second
// pass that fails or reports another size is a failure of the target.
std::vector<std::uint8_t> written(void* object) {
    std::int32_t length = 0;
    if (zi_cms_signed_encode(object, 0, 0, nullptr, &length) != 0) return {};
    std::vector<std::uint8_t> out(static_cast<std::size_t>(length));
    std::int32_t size = 0;
    if (zi_cms_signed_encode(object, 0, length, out.data(), &size) != 0 || size != length) {
        fail("a decoded SignedData could not be written into the length it asked");
    }
    return out;
}

// Returns null when the bytes do not decode, otherwise an object the caller must release with
// Z_CMS_free. The input may be longer than the message, so consumed may be less than the length
// but never more.
void* decoded(const std::vector<std::uint8_t>& input, std::int32_t* consumed) {
    void* object = nullptr;
    const auto length = static_cast<std::int32_t>(input.size());
    if (zi_cms_ctx_decode(ctx, nullptr, 0, ZI_CMS_SIGNED_DATA, ZI_CMS_INPUT_CONTENT_INFO, length, input.data(),
                          consumed, &object) != 0) {
        if (object != nullptr) fail("a failed decode handed out an object");
        return nullptr;
    }
    // Callers start the count at -1, so a decode that succeeds without setting it is caught here
    // too.
    if (*consumed < 0 || *consumed > length) fail("consumed more than the input");
    return object;
}

}  // namespace

// libFuzzer calls this once before the first input. The order in the condition matters: the CMS
// context is built on the library context, and the short circuit stops at the first step that
// fails.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    if (Z_GLOBAL_init() != 0 || Z_LIB_CTX_new(nullptr, 0, &lib) != 0 || zi_cms_ctx_create(lib, nullptr, &ctx) != 0) {
        fail("no CMS context");
    }
    return 0;
}

// Offers the same bytes twice, independently: first as a whole SignedData message, then as a
// single signer. An input refused by one reader is still tried on the other.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The cap of 1048576 bytes also keeps the casts of the size to a signed 32-bit length exact.
    // Empty input is let through, so the readers also meet a length of 0.
    if (size > 1 << 20) return 0;
    const std::vector<std::uint8_t> input(data, data + size);  // a real allocation, so overreads show
    std::int32_t consumed = -1;
    if (void* object = decoded(input, &consumed)) {
        // Written before the signatures are checked, so that nothing the check does to the object
        // can show up in the comparison.
        const std::vector<std::uint8_t> first = written(object);
        std::int32_t result = -1;
        ZI_CMS_VERIFY_SIGNATURE record{nullptr, nullptr, &result};
        static_cast<void>(zi_cms_signed_ctrl(object, ZI_SIGNED_VERIFY, 0, &record));
        static_cast<void>(Z_CMS_free(object));
        // Empty means the object could not be encoded, which is allowed. From here on the bytes
        // are the encoder's own, so a refusal to read them is a failure, whereas a refusal of the
        // raw input is not.
        if (!first.empty()) {
            std::int32_t again = -1;
            void* reread = decoded(first, &again);
            if (reread == nullptr) fail("what was written does not read back");
            // If the second object cannot be encoded, written gives an empty vector, which differs
            // from first and so fails here as well.
            if (written(reread) != first) fail("writing what was read back changed it");
            static_cast<void>(Z_CMS_free(reread));
        }
    }
    void* signer = nullptr;
    std::int32_t used = -1;
    const auto length = static_cast<std::int32_t>(size);
    if (zi_cms_part_new(ctx, nullptr, 0, ZI_CMS_PART_SIGNER, length, input.data(), &used, &signer) == 0) {
        if (used < 0 || used > length) fail("a signer consumed more than the input");
        std::int32_t needed = 0;
        // A signer that decodes but cannot give a length is accepted; only one that gives a length
        // and then does not keep to it fails.
        if (zi_cms_signer_encode_der(signer, 0, nullptr, &needed) == 0) {
            std::vector<std::uint8_t> out(static_cast<std::size_t>(needed));
            // One variable carries the room in and the written length out, so it starts at needed
            // and must still equal it after the call.
            std::int32_t writtenLength = needed;
            if (zi_cms_signer_encode_der(signer, 0, out.data(), &writtenLength) != 0 || writtenLength != needed) {
                fail("a signer could not be written into the length it asked");
            }
        }
        static_cast<void>(zi_cms_part_free(signer));
    }
    return 0;
}
