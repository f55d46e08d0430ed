/*
 * Walks a protobuf message front to back. rest_ holds the unread bytes; next reads a tag, then the
 * value its wire type calls for, and both helpers move rest_ past what they consumed. Byte fields
 * are views into the message, which must outlive them.
 */
#include "otpauth/ProtobufReader.h"

#include "otpauth/StandardTokenOffer.h"

#include <limits>
#include <string>

namespace ZEL::Tavolix {
namespace {

constexpr std::size_t kMostVarintBytes = 10;
constexpr std::uint8_t kMoreBytes = 0x80;
constexpr std::uint8_t kVarintPayload = 0x7F;
constexpr unsigned kVarintBitsPerByte = 7;
constexpr std::uint8_t kMostTenthByte = 1;  // the 64th bit; nine bytes carry 63
constexpr unsigned kWireTypeBits = 3;
constexpr std::uint64_t kWireTypeMask = 0x7;
constexpr std::size_t kFixed64Bytes = 8;
constexpr std::size_t kFixed32Bytes = 4;

[[noreturn]] void damaged(const char* what) {
    throw OtpauthError(std::string("the migration data is damaged: ") + what);
}

}  // namespace

// Seven bits a byte, lowest first: AC 02 gives 0x2C + (2 << 7) = 300. rest_ moves only once the
// number is complete.
std::uint64_t ProtobufReader::readVarint() {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < kMostVarintBytes; ++i) {
        if (i >= rest_.size()) damaged("a number runs past the end");
        const std::uint8_t byte = rest_[i];
        // The tenth byte is shifted by 63, so only its lowest bit fits; higher ones would be lost
        // silently.
        if (i == kMostVarintBytes - 1 && (byte & kVarintPayload) > kMostTenthByte) damaged("a number is over 64 bits");
        value |= static_cast<std::uint64_t>(byte & kVarintPayload) << (kVarintBitsPerByte * i);
        if ((byte & kMoreBytes) == 0) {
            rest_ = rest_.subspan(i + 1);
            return value;
        }
    }
    damaged("a number is longer than 10 bytes");
}

std::span<const std::uint8_t> ProtobufReader::take(std::uint64_t count) {
    // Compared in 64 bits before the cast, so a huge count cannot be cut to a small one.
    if (count > rest_.size()) damaged("a length runs past the end");
    const std::span<const std::uint8_t> taken = rest_.first(static_cast<std::size_t>(count));
    rest_ = rest_.subspan(static_cast<std::size_t>(count));
    return taken;
}

std::optional<ProtobufField> ProtobufReader::next() {
    if (rest_.empty()) return std::nullopt;
    const std::uint64_t tag = readVarint();
    if (tag > std::numeric_limits<std::uint32_t>::max()) damaged("a field's tag is over 32 bits");
    ProtobufField field;
    // Tag 42 is field 5 (42 >> 3) with wire type 2 (42 & 7).
    field.number = static_cast<std::uint32_t>(tag >> kWireTypeBits);
    if (field.number == 0) damaged("a field has number 0");
    switch (tag & kWireTypeMask) {
    case static_cast<std::uint64_t>(WireType::Varint):
        field.type = WireType::Varint;
        field.varint = readVarint();
        break;
    case static_cast<std::uint64_t>(WireType::Fixed64):
        field.type = WireType::Fixed64;
        // Kept as raw bytes; they must be taken even if the caller skips the field, so that the
        // next tag is read from the right place.
        field.bytes = take(kFixed64Bytes);
        break;
    case static_cast<std::uint64_t>(WireType::LengthDelimited):
        field.type = WireType::LengthDelimited;
        // The length is read first, so take measures it against the bytes after it.
        field.bytes = take(readVarint());
        break;
    case static_cast<std::uint64_t>(WireType::Fixed32):
        field.type = WireType::Fixed32;
        field.bytes = take(kFixed32Bytes);
        break;
    default: damaged("a field is a group or of an unknown wire type");
    }
    return field;
}

}  // namespace ZEL::Tavolix
