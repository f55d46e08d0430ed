// Fuzz target: the printers of names in DER. Input: one byte choosing the printer, then the
// bytes: a whole Name or one RelativeDistinguishedName (the general-names printer's), or the
// name inside an extension (a directory name of an access description, a name relative to a
// distribution point's issuer) with and without a library context, where a name the name
// module cannot read is walked attribute by attribute. Each answers a code or writes text; none
// reads past its bytes.

#include "PrintFuzzing.h"
#include "harness/FuzzSeeds.h"

#include "streams/z_bio.h"
#include "cert/extensions/cert_general_names.h"
#include "cert/printing/ext_print.h"
#include "z_global.h"
#include "z_lib_ctx.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;

enum Printer : std::uint8_t { kName, kRdn, kAccessName, kRelativeName, kPrinters };

std::vector<Seed> seeds() {
    return {zel::fuzz::hexSeed("00" "300c310a300806035504030c0178"),
            zel::fuzz::hexSeed("01" "310a300806035504030c0178"),
            zel::fuzz::hexSeed("02" "300e310c300a06035504031303616263"),
            zel::fuzz::hexSeed("06" "300c310a3008060355040313017a"),
            zel::fuzz::hexSeed("03" "30080603550403130179")};
}

void tlv(std::vector<std::uint8_t>& out, std::uint8_t tag, const std::vector<std::uint8_t>& content) {
    out.push_back(tag);
    const std::size_t n = content.size();
    if (n < 0x80) {
        out.push_back(static_cast<std::uint8_t>(n));
    } else {
        out.push_back(0x82);
        out.push_back(static_cast<std::uint8_t>(n >> 8));
        out.push_back(static_cast<std::uint8_t>(n));
    }
    out.insert(out.end(), content.begin(), content.end());
}

// The bytes wrapped as the extension value whose layout prints them as a name.
std::vector<std::uint8_t> wrapped(Printer printer, const std::vector<std::uint8_t>& name) {
    static const std::vector<std::uint8_t> caIssuers = {0x2B, 0x06, 0x01, 0x05, 0x05, 0x07, 0x30, 0x02};
    std::vector<std::uint8_t> inner;
    std::vector<std::uint8_t> outer;
    std::vector<std::uint8_t> value;
    if (printer == kAccessName) {
        tlv(inner, 0x06, caIssuers);
        tlv(inner, 0xA4, name);
        tlv(outer, 0x30, inner);
    } else {
        std::vector<std::uint8_t> relative;
        tlv(relative, 0xA1, name);
        tlv(inner, 0xA0, relative);
        tlv(outer, 0x30, inner);
    }
    tlv(value, 0x30, outer);
    return value;
}

void printInExtension(Printer printer, bool withLibrary, const std::vector<std::uint8_t>& name) {
    Z_EXT* extension = nullptr;
    if (Z_EXT_new(withLibrary ? zel::fuzz::printLibrary() : nullptr, nullptr, 0, &extension) != 0) zel::fuzz::fail("no extension");
    std::int32_t kind = printer == kAccessName ? ZI_EXT_AUTHORITY_INFO_ACCESS : ZI_EXT_CRL_DISTRIBUTION_POINTS;
    std::vector<std::uint8_t> value = wrapped(printer, name);
    Z_DATA bytes{static_cast<std::uint32_t>(value.size()), value.data()};
    if (Z_EXT_set_info(extension, ZI_EXT_INFO_KIND, &kind) == 0 && Z_EXT_set_info(extension, ZI_EXT_INFO_VALUE, &bytes) == 0) {
        static_cast<void>(zi_ext_print(extension, zel::fuzz::printSink(), ZI_PRINT_TEXT, "  "));
    }
    static_cast<void>(Z_EXT_free(extension));
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 0xFF00) return 0;
    Z_BIO* stream = zel::fuzz::printSink();
    const auto printer = static_cast<Printer>(data[0] % kPrinters);
    const bool withLibrary = (data[0] & 0x04) != 0;
    std::vector<std::uint8_t> bytes(data + 1, data + size);
    std::uint32_t consumed = 0;
    switch (printer) {
        case kName:
            if (zi_name_print_der(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &consumed, stream) == 0 &&
                consumed > bytes.size()) {
                zel::fuzz::fail("a Name consumed more than it was given");
            }
            break;
        case kRdn:
            if (zi_rdn_print_der(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &consumed, stream) == 0 &&
                consumed > bytes.size()) {
                zel::fuzz::fail("an RDN consumed more than it was given");
            }
            break;
        default: printInExtension(printer, withLibrary, bytes); break;
    }
    return 0;
}
