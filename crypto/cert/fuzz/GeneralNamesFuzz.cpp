// Fuzz target: general-names records, the typed readers of extension values and the BER header
// length. Input: one byte choosing the kind of extension (and the record's state), then the value.

#include "CertFuzzContext.h"

#include "streams/z_bio.h"
#include "cert/codec/cert_ber.h"
#include "cert/extensions/cert_ext.h"
#include "cert/extensions/cert_general_names.h"

#include <cstdint>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

// Puts the input into an extension of a chosen kind, asks it for many infos, and then prints a
// general-names record made from the same bytes. The record is filled by the extension when it
// can, and otherwise directly from the raw value, so the printer also meets data the extension
// reader refused. Last, the value is measured as a BER element, the one step whose answer is
// checked.
constexpr std::int32_t kKinds[] = {0x4000, 0x4001, 0x4003, 0x4004, 0x4005, 0x4010, 0x4018, 0x4007};

// The first byte picks the kind: 02 selects 0x4003, 04 selects 0x4005 and 01 selects 0x4001.
std::vector<Seed> seeds() {
    return {zel::fuzz::hexSeed("0230118209612e6578616d706c6587040a000001"),
            zel::fuzz::hexSeed("0430030101ff"), zel::fuzz::hexSeed("01030207a080")};
}

// Opened once and kept for the whole process, so that runs do not each open a file; the printed
// text is thrown away.
Z_BIO* sink() {
    static Z_BIO* const stream = Z_BIO_new_file(nullptr, "/dev/null", "wb");
    return stream;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    Z_CERT_CTX* ctx = zelFuzzCertContext();
    Bytes value(data + 1, data + size);
    Z_EXT extension{};
    extension.kind = ZI_EXT_KIND_NONE;
    // Points at value without copying, so value has to outlive the uses of bytes below.
    Z_DATA bytes{static_cast<std::uint32_t>(value.size()), value.data()};
    static_cast<void>(zi_ext_set_id(&extension, kKinds[data[0] % 8]));
    static_cast<void>(zi_ext_set_field(&extension, ZI_EXT_FIELD_VALUE, 1, &bytes));
    for (std::int32_t id : {1, 2, 3, 16385, 0x4201, 0x4202, 0x4207, 0x4402, 32775, 32776, 32777, 32778, 32779}) {
        Z_DATA out{};
        std::int32_t wide[4] = {};
        // The buffer has to suit the id, as the call sees only an untyped pointer.
        static_cast<void>(Z_EXT_get_info(&extension, id, id >= 32775 || id == 16385 ? static_cast<void*>(wide)
                                                                                     : static_cast<void*>(&out)));
    }
    Zi_GENERAL_NAMES* record = nullptr;
    if (zi_general_names_new(nullptr, nullptr, &record) == 0) {
        if (Z_EXT_get_info(&extension, 0x4209, record) != 0) {
            // The top bit picks the state without disturbing the kind: 0x82 is 130, 130 % 8 = 2
            // gives kind 0x4003, and the set bit gives state 2, a single
            // RelativeDistinguishedName.
            std::int32_t state = (data[0] & 0x80) ? 2 : 1;
            static_cast<void>(zi_general_names_set_info(record, 100003, &bytes));
            static_cast<void>(zi_general_names_set_info(record, 100002, &state));
        }
        static_cast<void>(zi_general_names_print(record, sink(), 4));
        Z_DATA encoding{};
        // Asked after printing, so the encoding is fetched from a record whose entries may already
        // have been used.
        static_cast<void>(zi_general_name_get_info(record, 100003, &encoding));
        static_cast<void>(zi_general_names_free(record));
    }
    static_cast<void>(Z_EXT_free(&extension));
    Z_BER_NODE header{};
    std::uint32_t total = 0;
    // A length is judged only when the call succeeds; an element can never be shorter than its own
    // header.
    if (zi_ber_element_length(&header, static_cast<std::uint32_t>(value.size()), value.data(), &total) == 0 &&
        total < header.headerLength) {
        zel::fuzz::fail("an element shorter than its header");
    }
    // The context is not used directly; fetching it ran the library's global initialisation.
    static_cast<void>(ctx);
    return 0;
}
