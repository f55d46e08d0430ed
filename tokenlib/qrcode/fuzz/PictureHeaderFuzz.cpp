// Fuzz target: the picture header reader over any bytes. What holds for any input: it reads
// only inside the bytes (the sanitizers watch), a picture it accepts has a kind and a size,
// its kind is the signature's, and reading the same bytes again gives the same answer.

#include "harness/FuzzSeeds.h"

#include "qrcode/PictureHeader.h"

#include <cstdint>
#include <cstdlib>
#include <span>
#include <vector>

namespace {

using zel::fuzz::Seed;
using namespace ZEL::Tavolix;

std::vector<Seed> seeds() {
    return {
        // A 1x1 grey PNG: signature, IHDR, IDAT, IEND.
        zel::fuzz::hexSeed("89504e470d0a1a0a0000000d49484452000000010000000108000000003a7e9b55"
                           "0000000a49444154789c6360000000020001e221bc330000000049454e44ae426082"),
        // A JPEG of markers: start, frame 16x8, scan, end.
        zel::fuzz::hexSeed("ffd8ffc0000b080008001001011100ffda000801010000003f000000ffd9"),
        zel::fuzz::hexSeed("ffd8ffe000104a46494600010100000100010000ffd9"),
    };
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    zel::fuzz::writeSeedsIfAsked(seeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    PictureHeader header;
    const PictureHeaderStatus status = readPictureHeader(bytes, header);
    if (header.kind != pictureKindOf(bytes)) std::abort();
    if (status == PictureHeaderStatus::Ok &&
        (header.kind == PictureKind::None || header.width == 0 || header.height == 0))
        std::abort();
    if (status == PictureHeaderStatus::NotAPicture && header.kind != PictureKind::None) std::abort();
    PictureHeader again;
    if (readPictureHeader(bytes, again) != status || again.width != header.width || again.height != header.height)
        std::abort();
    return 0;
}
