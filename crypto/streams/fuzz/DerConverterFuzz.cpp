// Fuzz target: the "OP DER converter" filter over a source stream that hands out the input
// in pieces whose size the first input byte chooses. The sanitizers watch every access;
// the target checks that the output stays in proportion to the input.

#include "base/fuzz/FuzzMemory.h"
#include "harness/FuzzSeeds.h"

#include "asn1/ber.h"
#include "base/mem.h"
#include "streams/bio_filters.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

using zel::fuzz::Seed;

struct Source {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t position;
    std::size_t chunk;
};

int sourceRead(Z_BIO* stream, std::uint8_t* out, std::int32_t length) {
    auto* s = static_cast<Source*>(stream->methodData);
    const std::size_t n = std::min({s->chunk, s->size - s->position, static_cast<std::size_t>(length)});
    if (n == 0) return 0;
    std::memcpy(out, s->data + s->position, n);
    s->position += n;
    return static_cast<int>(n);
}
std::int64_t sourceCtrl(Z_BIO*, std::int32_t, std::int64_t, void*) { return 0; }
int sourceCreate(Z_BIO* stream) {
    stream->init = 1;
    return 1;
}
constexpr Z_BIO_METHOD kSource = {1, "fuzz source", nullptr, sourceRead, nullptr, nullptr, sourceCtrl, sourceCreate, nullptr};

std::vector<Seed> seeds() {
    return {
        Seed{0x03, 0x24, 0x80, 0x04, 0x01, 0x41, 0x00, 0x00},
        Seed{0x01, 0x30, 0x80, 0x24, 0x80, 0x04, 0x02, 0xAA, 0xBB, 0x04, 0x01, 0xCC, 0x00, 0x00, 0x00, 0x00},
        Seed{0x10, 0x30, 0x03, 0x02, 0x01, 0x05},
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 || size > 1 << 16) return 0;
    Source source{data + 1, size - 1, 0, static_cast<std::size_t>(data[0] % 64) + 1};
    Z_BIO* below = Z_BIO_new(&kSource, zel::fuzz::defaultMemory());
    Z_BIO* converter = Z_BIO_new(zi_bio_der_converter_method(), zel::fuzz::defaultMemory());
    if (below == nullptr || converter == nullptr) zel::fuzz::fail("no stream");
    below->methodData = &source;
    ZI_BIO_FILTER_INIT init{nullptr, 0, nullptr};
    if (Z_BIO_ctrl(converter, Z_BIO_CTRL_FILTER_INIT, 0, &init) != 1) zel::fuzz::fail("no converter");
    converter->next = below;
    below->previous = converter;
    std::vector<std::uint8_t> out;
    std::uint8_t buffer[97];
    for (int calls = 0; calls < 1 << 20; ++calls) {
        const int n = Z_BIO_read(converter, buffer, sizeof buffer);
        if (n > 0) {
            out.insert(out.end(), buffer, buffer + n);
        } else if (n == 0 || Z_BIO_should_retry(converter) == 0) {
            break;
        }
    }
    // Definite lengths can take a little more room than indefinite ones, never twice as much.
    if (out.size() > 2 * size + 16) zel::fuzz::fail("the DER is far longer than the BER it came from");
    Z_BIO_free(converter);
    Z_BIO_free(below);
    return 0;
}
