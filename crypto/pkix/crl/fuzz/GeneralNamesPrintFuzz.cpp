// Fuzz target: the general-names printer over a record made from hostile bytes. Input: one
// byte choosing the record's state (GeneralName elements or one RelativeDistinguishedName)
// and the indent, then the encoding. The printer answers a code or writes lines; it never
// reads past the encoding.

#include "PrintFuzzing.h"
#include "harness/FuzzSeeds.h"

#include "streams/z_bio.h"
#include "cert/extensions/cert_general_names.h"
#include "z_global.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;
constexpr std::int32_t kMaxIndent = 32;

std::vector<Seed> seeds() {
    return {zel::fuzz::hexSeed("08" "820b6578616d706c652e636f6d8613687474703a2f2f6578616d706c652e636f6d2f"),
            zel::fuzz::hexSeed("0c" "a40e300c310a300806035504030c0178870401020304"),
            zel::fuzz::hexSeed("09" "310a300806035504030c0178"),
            zel::fuzz::hexSeed("04" "a00d06032a0304a006040401020304880403550403")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Z_BIO* stream = zel::fuzz::printSink();
    std::vector<std::uint8_t> encoding(data + 1, data + size);
    Zi_GENERAL_NAMES* record = nullptr;
    if (zi_general_names_new(nullptr, nullptr, &record) != 0) zel::fuzz::fail("no record");
    Z_DATA bytes{static_cast<std::uint32_t>(encoding.size()), encoding.data()};
    std::int32_t state = (data[0] & 1) != 0 ? ZI_GN_STATE_RDN : ZI_GN_STATE_NAMES;
    if (zi_general_names_set_info(record, ZI_GN_INFO_ENCODING, &bytes) == 0 &&
        zi_general_names_set_info(record, ZI_GN_INFO_STATE, &state) == 0) {
        static_cast<void>(zi_general_names_print(record, stream, (data[0] >> 1) % kMaxIndent));
    }
    static_cast<void>(zi_general_names_free(record));
    return 0;
}
