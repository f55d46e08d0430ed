#pragma once

// Test-side BER: random abstract values, a BER writer of our own that picks among the
// encodings BER allows (long-form and indefinite lengths, segmented OCTET STRINGs), and a
// one-call conversion through the product's parser and DER writer.

#include "asn1/ber.h"

#include "harness/Bytes.h"

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace zel::test {

struct BerValue {
    std::uint8_t cls = 0;  // 0x00, 0x40, 0x80, 0xC0
    bool constructed = false;
    std::uint32_t tag = 0;
    Bytes content;                  // primitive values
    std::vector<BerValue> children;  // constructed values
};

struct BerStyle {
    bool segmentOctetStrings = true;  // constructed OCTET STRINGs, one level deep
    int maxDepth = 4;
};

// A random value whose root is constructed.
BerValue randomValue(std::mt19937& rng, const BerStyle& style = {});

// Python literal describing the value: (class, constructed, tag, children or hex).
std::string describe(const BerValue& value);

// One of the many BER encodings of the value.
Bytes encodeBer(const BerValue& value, std::mt19937& rng, const BerStyle& style = {});

// Identifier and length octets, X.690 style. A non-zero `longFormExtra` asks for the long
// form even where the short one would do, with longFormExtra - 1 padding octets (at most 4
// length octets in all).
void appendTag(Bytes& out, std::uint8_t cls, bool constructed, std::uint32_t tag);
void appendLength(Bytes& out, std::size_t length, int longFormExtra = 0);

// What DerResult::parse holds until zi_ber_parse has run.
inline constexpr ZiBerStatus kNotParsed = static_cast<ZiBerStatus>(-1);

struct DerResult {
    ZiBerStatus parse = kNotParsed;  // engine code of zi_ber_parse
    std::int32_t consumed = 0;
    Bytes der;  // DER of every element, when parsing succeeded
};

// A Python script for Debian's python3 with pyasn1: reads lines "description<TAB>ber hex"
// (the description as `describe` writes it) and prints, for each, the value's DER in hex and
// the number of bytes the value took.
extern const char* const kBerToDerPyasn1Script;

// Parses `ber` into a node list that grows its own array, converts it to DER and writes it.
DerResult berToDer(const Bytes& ber, Z_MEM* mem);

}  // namespace zel::test
