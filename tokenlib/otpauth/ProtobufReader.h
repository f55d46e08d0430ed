#pragma once

// A reader of protocol-buffer wire data (the encoding of protobuf messages), enough for the
// messages of migration links: varints, 32- and 64-bit fixed fields and length-delimited fields,
// read one field at a time. Every length is checked against the bytes left before it is used.

#include <cstdint>
#include <optional>
#include <span>

namespace ZEL::Tavolix {

enum class WireType : std::uint8_t { Varint = 0, Fixed64 = 1, LengthDelimited = 2, Fixed32 = 5 };

struct ProtobufField {
    std::uint32_t number = 0;  // 1 to 2^29 - 1
    WireType type = WireType::Varint;
    std::uint64_t varint = 0;             // a varint's value
    std::span<const std::uint8_t> bytes;  // a length-delimited field's bytes, or a fixed field's, inside the message
};

class ProtobufReader {
public:
    explicit ProtobufReader(std::span<const std::uint8_t> message) : rest_(message) {}

    // The next field, or nothing at the message's end. Throws OtpauthError when the data is
    // malformed: a length past the message's end, a varint longer than 10 bytes or over 64 bits,
    // a tag over 32 bits, field number 0, a group (wire types 3 and 4) or an unknown wire type.
    [[nodiscard]] std::optional<ProtobufField> next();

private:
    [[nodiscard]] std::uint64_t readVarint();
    [[nodiscard]] std::span<const std::uint8_t> take(std::uint64_t count);

    std::span<const std::uint8_t> rest_;
};

}  // namespace ZEL::Tavolix
