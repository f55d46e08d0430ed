#pragma once

// DER pieces of the PKCS #12 structures: a writer that builds elements into self-wiping byte
// strings (bags and safe contents may hold private keys) and the small readers the decoder
// shares. Reading goes through the certificate layer's strict DER cursor, which checks every
// length against what remains before anything is read through it.

#include "asn1/der_cursor.h"
#include "ZEL/SecretMemory.h"

#include <cstdint>

using ZiP12Bytes = ZEL::SecretBytes;

// Appends one element with a one-octet identifier around `length` content octets.
void zi_p12_put(ZiP12Bytes& out, std::uint8_t identifier, const std::uint8_t* content, std::uint32_t length);
void zi_p12_put(ZiP12Bytes& out, std::uint8_t identifier, const ZiP12Bytes& content);
// A non-negative INTEGER in its shortest form.
void zi_p12_put_integer(ZiP12Bytes& out, std::uint32_t value);
// Appends bytes as they are (an element already encoded).
void zi_p12_put_raw(ZiP12Bytes& out, const std::uint8_t* bytes, std::uint32_t length);

// The single element inside an explicit tag, which must hold nothing else.
[[nodiscard]] int zi_p12_explicit(const ZiDerElement& outer, ZiDerElement* inner);
// A non-negative INTEGER of at most 31 bits.
[[nodiscard]] int zi_p12_read_count(const ZiDerElement& integer, std::int32_t* value);
// True when the element is an OID with exactly these content octets.
bool zi_p12_oid_is(const ZiDerElement& oid, const std::uint8_t* bytes, std::uint32_t length);

template <std::size_t N>
bool zi_p12_oid_is(const ZiDerElement& oid, const std::uint8_t (&bytes)[N]) {
    return zi_p12_oid_is(oid, bytes, static_cast<std::uint32_t>(N));
}
