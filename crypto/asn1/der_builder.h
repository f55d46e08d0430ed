#pragma once

// The one writer of identifier-and-length headers: a DER builder whose nested children write
// into their parent's bytes and fill in their length when they close, so no caller counts
// length octets. The bytes live in self-wiping memory, since a builder often holds a private
// value; a status once failed stays failed, so a sequence of adds needs one check at the end.
//
//     ZiDerBuilder root;
//     ZiDerBuilder sequence;
//     status = root.open(ZI_DER_SEQUENCE, &sequence);
//     ... sequence.addUint32(1) ... sequence.close() ...
//     status = root.finish(&out);

#include "ZEL/SecretMemory.h"
#include "asn1/der_cursor.h"

#include <cstddef>
#include <cstdint>

class ZiDerBuilder {
public:
    // A root builder with bytes of its own.
    ZiDerBuilder() : bytes_(&own_) {}
    // A child left open when it goes fails its parent: its length was never written.
    ~ZiDerBuilder();
    ZiDerBuilder(const ZiDerBuilder&) = delete;
    ZiDerBuilder& operator=(const ZiDerBuilder&) = delete;

    // Opens a child element under `tag`: what `child` adds becomes its content, and this
    // builder takes nothing else until the child is closed.
    ZiDerStatus open(ZiDerTag tag, ZiDerBuilder* child);
    ZiDerStatus open(std::uint8_t identifier, ZiDerBuilder* child) { return open(ZiDerTag::fromOctet(identifier), child); }
    // Writes the child's length in front of its content and hands writing back to the parent.
    ZiDerStatus close();

    // Raw bytes (a complete encoding made elsewhere, or a content).
    ZiDerStatus addBytes(const std::uint8_t* data, std::size_t length);
    // One primitive element.
    ZiDerStatus addElement(ZiDerTag tag, const std::uint8_t* content, std::size_t length);
    ZiDerStatus addElement(std::uint8_t identifier, const std::uint8_t* content, std::size_t length) {
        return addElement(ZiDerTag::fromOctet(identifier), content, length);
    }
    // A non-negative INTEGER from big-endian magnitude bytes: leading zeros dropped, a zero
    // octet put before a top bit.
    ZiDerStatus addUnsigned(const std::uint8_t* magnitude, std::size_t length);
    ZiDerStatus addUint32(std::uint32_t value);

    // A root's bytes once every child is closed; the builder is empty afterwards.
    ZiDerStatus finish(ZEL::SecretBytes* out);
    // The status so far: the first failure of any add, open or close.
    [[nodiscard]] ZiDerStatus status() const { return status_; }

private:
    ZiDerStatus fail(ZiDerStatus status);
    ZiDerStatus writable();

    ZEL::SecretBytes own_;
    ZEL::SecretBytes* bytes_;
    ZiDerBuilder* parent_ = nullptr;
    ZiDerBuilder* child_ = nullptr;
    std::size_t lengthAt_ = 0;  // a child's one placeholder length octet in the shared bytes
    bool closed_ = false;
    ZiDerStatus status_ = ZiDerStatus::Ok;
};

