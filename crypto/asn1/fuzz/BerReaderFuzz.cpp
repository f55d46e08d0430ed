// Fuzz target: the BER reader. Any input is parsed into a growing node list; a parsed tree
// is measured, turned into DER in place, written out and read again, and every INTEGER is
// read as a number. The indefinite-length measure runs over the input as well.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "asn1/ber.h"
#include "base/mem.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zel::fuzz::Seed;
using Bytes = std::vector<std::uint8_t>;

std::vector<Seed> seeds() {
    return {
        zel::fuzz::hexSeed("3080020105020100000000"),                    // indefinite SEQUENCE of two INTEGERs
        zel::fuzz::hexSeed("24800402aabb0401cc0000"),                    // constructed OCTET STRING in segments
        zel::fuzz::hexSeed("04810541424344450500"),                      // long-form length, then NULL
        zel::fuzz::hexSeed("1f810000"),                                  // tag number 128
        zel::fuzz::hexSeed("300d06092a864886f70d0101010500"),            // AlgorithmIdentifier (rsaEncryption)
        zel::fuzz::hexSeed("a0803080a080040100000000000000"),            // nested indefinite lengths
        zel::fuzz::hexSeed("0202ff7f"),                                  // INTEGER -129
    };
}

void walk(const Z_BER_NODES& list) {
    for (std::int32_t i = 0; i < list.count; ++i) {
        std::int32_t value = 0;
        static_cast<void>(zi_node_get_uint32(&list.items[i].node, &value));  // any answer will do: the target looks for crashes
        static_cast<void>(zi_ber_check_tag(&list.items[i].node, 16));  // any answer will do: the target looks for crashes
        std::uint8_t header[ZI_BER_MAX_HEADER + 5];
        if (zi_ber_header_size(&list.items[i].node) <= ZI_BER_MAX_HEADER) {
            static_cast<void>(zi_ber_write_header(&list.items[i].node, header));  // any answer will do: the target looks for crashes
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 1 << 20) return 0;
    const auto length = static_cast<std::int32_t>(size);
    std::int32_t total = 0;
    static_cast<void>(zi_ber_count_elements(data, length, &total));  // any answer will do: the target looks for crashes

    Bytes buffer(data, data + size);  // the DER conversion rewrites the buffer in place
    Z_BER_NODES list;
    zi_ber_nodes_init(zel::fuzz::defaultMemory(), &list, nullptr, 0, 0);
    std::int32_t consumed = 0;
    if (zi_ber_parse(&list, buffer.data(), length, &consumed) == ZI_BER_OK && list.count > 0) {
        if (consumed < 0 || consumed > length) zel::fuzz::fail("consumed more than the input");
        walk(list);
        std::int32_t derLength = 0;
        static_cast<void>(zi_ber_nodes_to_der(&list, &derLength));  // any answer will do: the target looks for crashes
        if (derLength > 0 && derLength <= (1 << 22)) {
            Bytes der(static_cast<std::size_t>(derLength));
            std::int32_t written = 0;
            if (zi_ber_encode_tree(&list.items[0], der.data(), &written, derLength) == ZI_BER_OK) {
                if (written > derLength) zel::fuzz::fail("wrote past the measured length");
                Z_BER_NODES again;
                zi_ber_nodes_init(zel::fuzz::defaultMemory(), &again, nullptr, 0, 0);
                std::int32_t used = 0;
                if (zi_ber_parse(&again, der.data(), written, &used) == ZI_BER_OK) walk(again);
                zi_ber_nodes_free(&again);
            }
        }
    }
    zi_ber_nodes_free(&list);
    return 0;
}
