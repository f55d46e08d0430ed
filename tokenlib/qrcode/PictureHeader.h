#pragma once

// What the first bytes of a file say about it as a picture, before any decoder sees it: PNG or
// JPEG by signature, the width and height its header states, and whether its structure runs to
// its end marker. A picture is judged by these bytes, never by its file name, and its size is
// known (and refused when too large) before a pixel is decoded.

#include <cstddef>
#include <cstdint>
#include <span>

namespace ZEL::Tavolix {

enum class PictureKind { None, Png, Jpeg };

enum class PictureHeaderStatus {
    Ok,
    NotAPicture,  // neither a PNG nor a JPEG signature
    Truncated,    // a length or marker runs past the end, or the end marker is missing
    Damaged,      // a chunk or segment that cannot be, or no size before the picture data
};

struct PictureHeader {
    PictureKind kind = PictureKind::None;
    std::uint32_t width = 0;
    std::uint32_t height = 0;

    [[nodiscard]] std::uint64_t pixels() const { return std::uint64_t{width} * height; }
};

// The kind by signature alone (8 bytes for PNG, 3 for JPEG).
[[nodiscard]] PictureKind pictureKindOf(std::span<const std::uint8_t> bytes);

// Walks the PNG chunks or JPEG segments from the signature to the end marker, bounding every
// length by what is left; fills `header` with the stated size.
[[nodiscard]] PictureHeaderStatus readPictureHeader(std::span<const std::uint8_t> bytes, PictureHeader& header);

}  // namespace ZEL::Tavolix
