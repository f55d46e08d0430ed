#pragma once

// Instruction words the certificate and revocation-list programs need beyond the engine's
// common set (asn1/tmpl_words.h).

#include "asn1/tmpl_words.h"

namespace zi_cert_words {

using zi_tmpl::R;
using zi_tmpl::word;

inline constexpr std::uint32_t kEnumerated = 10;
inline constexpr std::uint32_t kUtcTime = 23;
inline constexpr std::uint32_t kGeneralizedTime = 24;

// A context-specific primitive [n] (an IMPLICIT BIT STRING), mismatch word in register 0.
constexpr std::uint32_t probeContextPrimitive(std::uint32_t n) { return word(0x6A, n, 0, zi_tmpl::kConstructed); }
// Back to sibling mode: a constructed element was opened but nothing went into it.
constexpr std::uint32_t siblingMode() { return word(0x12); }
// The current built element becomes the context-specific primitive [n]. The class (0x80) has
// bit 7 set, which an operand reads as a register: it travels in register `classRegister`,
// which loadContextClass fills first.
constexpr std::uint32_t loadContextClass(std::uint8_t classRegister) {
    return zi_tmpl::load(classRegister, zi_tmpl::kContextClass);
}
constexpr std::uint32_t retagContextPrimitive(std::uint32_t n, std::uint8_t classRegister) {
    return word(0x38, n, classRegister, 0);
}
constexpr std::uint32_t subtract(std::uint8_t target, std::uint8_t a, std::uint8_t b) { return word(0x81, target, a, b); }
constexpr std::uint32_t jumpIfNotPositive(std::uint8_t v, std::uint32_t to) {
    return word(0x72, v, to & 0xFF, to >> 8);
}
// Register 0 takes register n's value.
constexpr std::uint32_t toRegister0(std::uint8_t n) { return zi_tmpl::addRegisters(R(0), n, 0); }

// A BOOLEAN built with the value v (0xFF when v is not 0).
constexpr std::uint32_t buildBoolean(std::uint8_t v) { return word(0x34, v); }
// The current element's content length into a register.
constexpr std::uint32_t readLength(std::uint8_t reg) { return word(0x52, reg); }
// The current element's content, up to four octets, as an unsigned number into a register.
constexpr std::uint32_t readUnsigned(std::uint8_t reg) { return word(0x51, reg, 0); }

}  // namespace zi_cert_words
