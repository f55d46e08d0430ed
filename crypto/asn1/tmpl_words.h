#pragma once

// Instruction words of template programs, written the way the programs read: one function
// per instruction form. Operands are immediates 0-127 or registers R(n).

#include <cstdint>

namespace zi_tmpl {

constexpr std::uint32_t word(std::uint32_t opcode, std::uint32_t a = 0, std::uint32_t b = 0, std::uint32_t c = 0) {
    return opcode | (a << 8) | (b << 16) | (c << 24);
}
constexpr std::uint8_t R(int n) { return static_cast<std::uint8_t>(0x80 | n); }

// Universal tag numbers and identifier bits the programs use.
inline constexpr std::uint32_t kBoolean = 1, kInteger = 2, kBitString = 3, kOctetString = 4, kNull = 5,
                               kOid = 6, kSequence = 16, kSet = 17;
inline constexpr std::uint32_t kConstructed = 0x20;
inline constexpr std::uint32_t kContextClass = 0x80;

// Control.
// Ends the run with v; both bytes of v stay below 128, so neither reads as a register.
constexpr std::uint32_t endWith(std::uint32_t v) { return word(0x01, 0, v & 0xFF, v >> 8); }
constexpr std::uint32_t label(std::uint32_t n) { return 0x20 | (n << 16); }
// Raises the engine's part bit 0x1000: a part of a streamed structure is complete, and a
// resumable run stops after it.
constexpr std::uint32_t partDoneStop() { return word(0x02, 0, 0, 0x10); }

// Positions.
constexpr std::uint32_t childMode() { return word(0x11); }
constexpr std::uint32_t down(std::uint8_t movesTo = 0) { return word(0x18, movesTo, 1); }
constexpr std::uint32_t up() { return word(0x19, 0, 1); }
constexpr std::uint32_t next(std::uint8_t movesTo = 0) { return word(0x1A, movesTo, 1); }

// Tag tests of a universal element: fail unless it has this tag and form.
constexpr std::uint32_t expect(std::uint32_t tag) {
    return word(0x60, tag, (tag == kSequence || tag == kSet) ? kConstructed : 0, kConstructed);
}
// The same test, leaving the mismatch word in register 0.
constexpr std::uint32_t probe(std::uint32_t tag) { return expect(tag) | 0x08; }
// A context-specific constructed [n], mismatch word in register 0.
constexpr std::uint32_t probeContext(std::uint32_t n) { return word(0x6A, n, kConstructed, kConstructed); }
constexpr std::uint32_t expectContext(std::uint32_t n) { return word(0x62, n, kConstructed, kConstructed); }

// Accessor calls on the current element.
constexpr std::uint32_t storeContent(std::uint8_t parent, std::uint8_t id) { return word(0x40, 66, parent, id); }
constexpr std::uint32_t storeContentAfterFirst(std::uint8_t parent, std::uint8_t id) { return word(0x41, 66, parent, id); }
constexpr std::uint32_t storeWhole(std::uint8_t parent, std::uint8_t id) { return word(0x40, 70, parent, id); }
constexpr std::uint32_t storeRegister0(std::uint8_t parent, std::uint8_t id) { return word(0x40, 67, parent, id); }
constexpr std::uint32_t itemExists(std::uint8_t parent, std::uint8_t id) { return word(0x40, 64, parent, id); }
constexpr std::uint32_t itemValue(std::uint8_t parent, std::uint8_t id) { return word(0x40, 68, parent, id); }

// Reads.
constexpr std::uint32_t readInteger(std::uint8_t reg) { return word(0x51, reg, 1); }

// Jumps to a label.
constexpr std::uint32_t jumpIfZero(std::uint8_t v, std::uint32_t to) { return word(0x70, v, to & 0xFF, to >> 8); }
constexpr std::uint32_t jumpIfNotZero(std::uint8_t v, std::uint32_t to) { return word(0x71, v, to & 0xFF, to >> 8); }
constexpr std::uint32_t jump(std::uint32_t to) { return jumpIfZero(0, to); }

// Registers.
constexpr std::uint32_t addRegisters(std::uint8_t target, std::uint8_t a, std::uint8_t b) { return word(0x80, target, a, b); }
constexpr std::uint32_t load(std::uint8_t target, std::uint32_t v) { return word(0x90, target, v & 0xFF, v >> 8); }

// Building (encoder).
constexpr std::uint32_t buildFromItem(std::uint32_t tag, std::uint8_t parent, std::uint8_t id) {
    return word(0x30, tag, parent, id);
}
constexpr std::uint32_t buildInteger(std::uint8_t parent, std::uint8_t id) { return word(0x31, parent, id); }
constexpr std::uint32_t buildEmpty(std::uint32_t tag) {
    return word(0x32, 0, tag, (tag == kSequence || tag == kSet) ? kConstructed : 0);
}
constexpr std::uint32_t buildIntegerValue(std::uint8_t v) { return word(0x33, v); }
constexpr std::uint32_t buildAsIs(std::uint8_t parent, std::uint8_t id) { return word(0x35, parent, id); }
constexpr std::uint32_t buildContext(std::uint32_t n) { return word(0x36, n, kConstructed); }
constexpr std::uint32_t buildTakeItem(std::uint8_t parent, std::uint8_t id) { return word(0x37, parent, id); }
constexpr std::uint32_t prefixOctet(std::uint8_t v) { return word(0x39, v); }

}  // namespace zi_tmpl
