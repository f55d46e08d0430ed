// Fuzz target: extension values offered to the extension printer. Input: one byte choosing the
// kind (every kind of the table and one known only by its OID), one byte choosing a prefix or
// none, then the value. The printer answers a code or writes text; it never reads past the value.

#include "PrintFuzzing.h"
#include "harness/FuzzSeeds.h"

#include "cert/printing/ext_print.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <vector>

namespace {

using zel::fuzz::Seed;
constexpr std::int32_t kKinds = ZI_EXT_KIND_LAST - ZI_EXT_KIND_FIRST + 1;

std::vector<Seed> seeds() {
    return {zel::fuzz::hexSeed("0701" "0a0101"),        // reason code: key compromise
            zel::fuzz::hexSeed("0101" "03020186"),      // key usage
            zel::fuzz::hexSeed("0901" "180f32303236313231313038333030305a"),
            zel::fuzz::hexSeed("0800" "0603550403")};
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    Z_BIO* stream = zel::fuzz::printSink();
    Z_EXT* extension = nullptr;
    if (Z_EXT_new(zel::fuzz::printLibrary(), nullptr, 0, &extension) != 0) zel::fuzz::fail("no extension");
    const std::int32_t pick = data[0] % (kKinds + 1);
    std::vector<std::uint8_t> value(data + 2, data + size);
    static std::uint8_t unknownOid[] = {0x2A, 0x03, 0x04};
    Z_DATA bytes{static_cast<std::uint32_t>(value.size()), value.data()};
    int rc = 0;
    if (pick < kKinds) {
        const std::int32_t kind = ZI_EXT_KIND_FIRST + pick;
        rc = Z_EXT_set_info(extension, ZI_EXT_INFO_KIND, const_cast<std::int32_t*>(&kind));
    } else {
        Z_DATA oid{sizeof unknownOid, unknownOid};
        rc = Z_EXT_set_info(extension, ZI_EXT_INFO_OID, &oid);
    }
    if (rc == 0) rc = Z_EXT_set_info(extension, ZI_EXT_INFO_VALUE, &bytes);
    if (rc == 0) static_cast<void>(zi_ext_print(extension, stream, ZI_PRINT_TEXT, (data[1] & 1) ? "    " : nullptr));
    static_cast<void>(Z_EXT_free(extension));
    return 0;
}
