// Fuzz target: every decode program of the template codec over the same input. What decodes
// is encoded again by the structure's encoder, where it has one, and that encoding must
// decode once more.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_programs.h"
#include "base/mem.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Decoder = int (*)(Z_NODE_TREE*, const std::uint8_t*, std::int32_t, std::int32_t*);
using Encoder = int (*)(Z_NODE_TREE*, std::uint8_t*, std::int32_t*, std::int32_t);

// Gives a bare decode program the Decoder signature. The program is a template argument, so each
// instantiation is a plain function whose address fits in the table. The engine works with the
// tree's own memory object, so the tree must be initialised first.
template <const std::uint32_t* (*program)()>
[[nodiscard]] int runProgram(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed) {
    return zi_asn1_decode(program(), tree, data, length, consumed, tree->mem);
}

// One row of the table: a decoder and the encoder that takes the tree it filled. With a null
// encoder the row checks just the return code and the consumed count.
struct Pair {
    Decoder decode;
    Encoder encode;
    // Attribute values keep only their tag number, so a value of another class can come
    // back as something else (an empty [0] as an end-of-contents): no second decode there.
    bool decodesAgain = true;
};

// A row that leaves out the third value gets decodesAgain = true from the member initialiser; the
// attribute row alone turns it off.
const Pair kPrograms[] = {
    {zi_tmpl_decode_dss_params, zi_tmpl_encode_dss_params},
    {zi_ec_tmpl_decode, nullptr},
    {zi_tmpl_decode_pkcs8, zi_tmpl_encode_pkcs8},
    {zi_pkcs8_private_key_info_decode, nullptr},
    {zi_tmpl_probe_pkcs8, nullptr},
    {zi_tmpl_decode_epki, zi_tmpl_encode_epki},
    {zi_tmpl_decode_pbe_params, zi_tmpl_encode_pbe_params},
    {zi_asn1_decode_attribute, zi_asn1_encode_attribute, false},
    {zi_asn1_decode_cert_spki, zi_cert_tmpl_encode},
    {zi_asn1_decode_dh_domain_params, nullptr},
    {zi_dh_tmpl_decode, nullptr},
    {zi_tmpl_decode_dh_value, nullptr},
    {zi_node_tree_from_der, zi_ec_tmpl_encode},
    {zi_tmpl_decode_rc5_params, zi_tmpl_encode_rc5_params},
    {zi_cms_kekri_decode, nullptr},
    {runProgram<zi_tmpl_program_dh_private_key>, nullptr},
    {runProgram<zi_tmpl_program_dh_private_key2>, nullptr},
    {runProgram<zi_tmpl_program_dsa_public_key>, nullptr},
    {runProgram<zi_tmpl_program_dsa_private_key>, zi_tmpl_encode_dsa_key},
    {runProgram<zi_tmpl_program_rsa_private_key>, nullptr},
    {runProgram<zi_tmpl_program_rsa_public_key>, nullptr},
};

std::vector<Seed> seeds() {
    return {
        zel::fuzz::hexSeed("3016020100300d06092a864886f70d01010105000402aabb"),      // PrivateKeyInfo
        zel::fuzz::hexSeed("3019300d06092a864886f70d010101050003080030050201030201"),  // SubjectPublicKeyInfo
        zel::fuzz::hexSeed("3009020117020105020103"),                                // three INTEGERs
        zel::fuzz::hexSeed("301002010002010102010102010102010102"),                  // RSA private key, cut
        zel::fuzz::hexSeed("3010060355040331090c01610c01620c0163"),                  // Attribute
        zel::fuzz::hexSeed("300e04080102030405060708020208000000"),                  // PBE parameters
        zel::fuzz::hexSeed("a219020104300402abcd300b06096086480165030401050401aa"),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // The shift binds tighter than the comparison, so 65536 bytes still run and 65537 do not. The
    // bound also keeps the cast to a 32-bit length lossless.
    if (size > 1 << 16) return 0;
    const auto length = static_cast<std::int32_t>(size);
    for (const Pair& p : kPrograms) {
        // A fresh tree per program, so items left by one decoder cannot reach the encoder of the
        // next row.
        Z_NODE_TREE tree;
        if (zi_node_tree_init(&tree, zel::fuzz::defaultMemory()) != 0) return 0;
        // -1 lies outside the accepted range, so a decoder that reports success without setting
        // the count fails the check below. Consuming less than the input is accepted.
        std::int32_t consumed = -1;
        const int rc = p.decode(&tree, data, length, &consumed);
        if (rc == 0 && (consumed < 0 || consumed > length)) zel::fuzz::fail("consumed more than the input");
        if (rc == 0 && p.encode != nullptr) {
            std::int32_t needed = 0;
            // A null buffer with no room asks for the size alone. An encoder may refuse the tree
            // here without failing the run, and the 1 MiB cap bounds the allocation.
            if (p.encode(&tree, nullptr, &needed, 0) == 0 && needed > 0 && needed < (1 << 20)) {
                std::vector<std::uint8_t> out(static_cast<std::size_t>(needed));
                // The write gets exactly the measured size as room; success with another count
                // means that the two passes disagree.
                std::int32_t written = needed;
                if (p.encode(&tree, out.data(), &written, needed) != 0 || written != needed) {
                    zel::fuzz::fail("the measured encoding could not be written");
                }
                Z_NODE_TREE again;
                // The flag is tested first, so the second tree is initialised, and freed below,
                // only when a second decode takes place.
                if (p.decodesAgain && zi_node_tree_init(&again, zel::fuzz::defaultMemory()) == 0) {
                    std::int32_t used = 0;
                    // Success is enough here: the items of the two trees are not compared.
                    if (p.decode(&again, out.data(), written, &used) != 0) zel::fuzz::fail("an encoding does not decode");
                    zi_node_tree_free(&again);
                }
            }
        }
        zi_node_tree_free(&tree);
    }
    return 0;
}
