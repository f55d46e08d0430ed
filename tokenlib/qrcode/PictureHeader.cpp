/*
 * Tells PNG from JPEG by the first bytes, then walks the chunks or segments to find the width and
 * height and whether the file is whole, without decoding pixels. readPictureHeader resets the
 * result, sets the kind and passes the bytes to the walker for that format. Both walkers check
 * what is left before each read, so their offset never passes the end. They answer Truncated when
 * bytes run out and Damaged when the structure is wrong. PNG checksums and JPEG scan data are not
 * examined, so Ok says nothing about the pixels.
 */
#include "qrcode/PictureHeader.h"

#include <algorithm>
#include <array>

namespace ZEL::Tavolix {
namespace {

constexpr std::array<std::uint8_t, 8> kPngSignature = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
// The third byte already belongs to the marker after the start of image, which is why readJpeg
// begins its walk at 2 and not at 3.
constexpr std::array<std::uint8_t, 3> kJpegSignature = {0xff, 0xd8, 0xff};

// PNG: a chunk is its data's length (4 bytes), its type (4), the data and a CRC (4).
constexpr std::size_t kPngChunkOverhead = 12;
constexpr std::size_t kPngLengthBytes = 4;
constexpr std::uint32_t kPngMostChunkLength = 0x7fffffffu;  // the format's own bound
// Width and height take 4 bytes each, and five single-byte fields follow.
constexpr std::uint32_t kPngHeaderLength = 13;
constexpr std::array<std::uint8_t, 4> kPngHeaderType = {'I', 'H', 'D', 'R'};
constexpr std::array<std::uint8_t, 4> kPngEndType = {'I', 'E', 'N', 'D'};

// JPEG: a marker is 0xFF and a code; most carry a 2-byte length that counts itself.
constexpr std::uint8_t kJpegMarker = 0xff;
constexpr std::uint8_t kJpegStartOfImage = 0xd8;
constexpr std::uint8_t kJpegEndOfImage = 0xd9;
constexpr std::uint8_t kJpegStartOfScan = 0xda;
// The restart markers and the temporary one stand alone with no length after them, so the walk
// must step over them without reading one.
constexpr std::uint8_t kJpegFirstRestart = 0xd0;
constexpr std::uint8_t kJpegLastRestart = 0xd7;
constexpr std::uint8_t kJpegTemporary = 0x01;
constexpr std::size_t kJpegLengthBytes = 2;
// A start-of-frame segment: length (2), precision (1), height (2), width (2), ...
constexpr std::size_t kJpegFrameSizeBytes = 8;
constexpr std::size_t kJpegFrameHeightAt = 3;
constexpr std::size_t kJpegFrameWidthAt = 5;

// Each byte is widened before its shift, since a byte of 0x80 or more shifted by 24 would not fit
// a signed int. The bytes 00 00 02 80 give 640.
std::uint32_t bigEndian32(const std::uint8_t* p) {
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::uint32_t bigEndian16(const std::uint8_t* p) { return std::uint32_t{p[0]} << 8 | p[1]; }

template <std::size_t N>
bool startsWith(std::span<const std::uint8_t> bytes, const std::array<std::uint8_t, N>& prefix) {
    // The size is tested first, so input shorter than the prefix, or empty, is a plain mismatch
    // and is not read past its end.
    return bytes.size() >= N && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

// The start-of-frame markers: C0..CF but for C4 (Huffman tables), C8 (reserved) and CC
// (arithmetic conditioning).
bool isStartOfFrame(std::uint8_t code) {
    return code >= 0xc0 && code <= 0xcf && code != 0xc4 && code != 0xc8 && code != 0xcc;
}

// Must be called with bytes that start with the signature: the offset starts behind it, and the
// subtractions below would wrap on shorter input.
PictureHeaderStatus readPng(std::span<const std::uint8_t> bytes, PictureHeader& header) {
    std::size_t at = kPngSignature.size();
    bool first = true;
    while (true) {
        // Even an empty chunk takes 12 bytes. A file that stops cleanly between two chunks ends up
        // here too, because only the end chunk leaves the loop with Ok.
        if (bytes.size() - at < kPngChunkOverhead) return PictureHeaderStatus::Truncated;
        const std::uint32_t length = bigEndian32(bytes.data() + at);
        if (length > kPngMostChunkLength) return PictureHeaderStatus::Damaged;
        // The length is compared with what is left and not added to the offset first, so a huge
        // value cannot overflow. With 25 bytes left, a chunk of 13 just fits.
        if (bytes.size() - at - kPngChunkOverhead < length) return PictureHeaderStatus::Truncated;
        const std::span<const std::uint8_t> type = bytes.subspan(at + kPngLengthBytes, kPngHeaderType.size());
        const std::uint8_t* data = bytes.data() + at + kPngLengthBytes + kPngHeaderType.size();
        const bool isHeader = std::equal(type.begin(), type.end(), kPngHeaderType.begin());
        if (first != isHeader) return PictureHeaderStatus::Damaged;  // IHDR first, and once
        if (isHeader) {
            // The exact length is settled before the eight bytes of width and height are read.
            if (length != kPngHeaderLength) return PictureHeaderStatus::Damaged;
            header.width = bigEndian32(data);
            header.height = bigEndian32(data + 4);
            // The format bounds a picture's sides by the same 2^31 - 1 as a chunk's length, so the
            // constant serves both.
            if (header.width == 0 || header.height == 0 || header.width > kPngMostChunkLength ||
                header.height > kPngMostChunkLength)
                return PictureHeaderStatus::Damaged;
        }
        first = false;
        // After the header chunk the offset goes from 8 to 8 + 12 + 13 = 33, the length field of
        // the next chunk.
        at += kPngChunkOverhead + length;
        // Bytes behind the end chunk are not looked at.
        if (std::equal(type.begin(), type.end(), kPngEndType.begin())) return PictureHeaderStatus::Ok;
    }
}

// Expects bytes that begin with the JPEG signature. The header may already hold a size when the
// status returned is not Ok.
PictureHeaderStatus readJpeg(std::span<const std::uint8_t> bytes, PictureHeader& header) {
    // The entropy-coded data after a start of scan has no length: the picture must end with
    // its end marker, which a cut file has lost.
    if (bytes.size() < 4 || bytes[bytes.size() - 2] != kJpegMarker || bytes.back() != kJpegEndOfImage)
        return PictureHeaderStatus::Truncated;
    std::size_t at = 2;  // after the start-of-image marker
    bool sized = false;
    while (true) {
        if (bytes.size() - at < 2) return PictureHeaderStatus::Truncated;
        if (bytes[at] != kJpegMarker) return PictureHeaderStatus::Damaged;
        std::uint8_t code = bytes[at + 1];
        // In ff ff c0 the offset moves to the second ff, so that the code read is c0.
        while (code == kJpegMarker) {  // fill bytes before a marker
            ++at;
            if (bytes.size() - at < 2) return PictureHeaderStatus::Truncated;
            code = bytes[at + 1];
        }
        at += 2;
        // Neither may stand between the segments ahead of the scan.
        if (code == kJpegEndOfImage || code == kJpegStartOfImage) return PictureHeaderStatus::Damaged;
        if ((code >= kJpegFirstRestart && code <= kJpegLastRestart) || code == kJpegTemporary) continue;
        if (bytes.size() - at < kJpegLengthBytes) return PictureHeaderStatus::Truncated;
        const std::size_t length = bigEndian16(bytes.data() + at);
        // The length counts its own two bytes, so less than 2 is impossible, and a zero would
        // leave the walk on the same spot.
        if (length < kJpegLengthBytes) return PictureHeaderStatus::Damaged;
        if (bytes.size() - at < length) return PictureHeaderStatus::Truncated;
        if (isStartOfFrame(code)) {
            // Makes sure the segment reaches past the height and width read below. JPEG puts the
            // height first, the other way round from PNG.
            if (length < kJpegFrameSizeBytes) return PictureHeaderStatus::Damaged;
            header.height = bigEndian16(bytes.data() + at + kJpegFrameHeightAt);
            header.width = bigEndian16(bytes.data() + at + kJpegFrameWidthAt);
            if (header.width == 0 || header.height == 0) return PictureHeaderStatus::Damaged;
            sized = true;
        }
        // The walk stops at the first scan, since the data behind it cannot be stepped over by
        // length. A scan with no frame before it has no known size.
        if (code == kJpegStartOfScan) return sized ? PictureHeaderStatus::Ok : PictureHeaderStatus::Damaged;
        at += length;
    }
}

}  // namespace

PictureKind pictureKindOf(std::span<const std::uint8_t> bytes) {
    if (startsWith(bytes, kPngSignature)) return PictureKind::Png;
    if (startsWith(bytes, kJpegSignature)) return PictureKind::Jpeg;
    return PictureKind::None;
}

// The result is reset first, so nothing from an earlier picture remains when the bytes are
// refused.
PictureHeaderStatus readPictureHeader(std::span<const std::uint8_t> bytes, PictureHeader& header) {
    header = PictureHeader{};
    header.kind = pictureKindOf(bytes);
    switch (header.kind) {
    case PictureKind::Png: return readPng(bytes, header);
    case PictureKind::Jpeg: return readJpeg(bytes, header);
    case PictureKind::None: break;
    }
    return PictureHeaderStatus::NotAPicture;
}

}  // namespace ZEL::Tavolix
