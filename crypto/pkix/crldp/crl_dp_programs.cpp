// The distribution-points programs. Registers: R1 counts a walk's moves, R3 holds point i's
// first item id (3i + 2), R4 the number of points (read, or still to write), R5 a field's id,
// R6 is 1 once the point being built holds a field, R7 holds the context-specific class.

#include "crl_dp_programs.h"

#include "cert/codec/cert_program_words.h"
#include "cert/codec/cert_tmpl.h"
#include "z_err.h"

namespace {

using namespace zi_tmpl;
using namespace zi_cert_words;

constexpr std::uint8_t kDp = ZI_CRL_DP_NODES;
constexpr std::uint8_t kCount = ZI_CRL_DP_COUNT;
constexpr std::uint8_t kFirst = zi_crl_dp_name_id(0);
constexpr std::uint8_t kReasons = zi_crl_dp_reasons_id(0) - zi_crl_dp_name_id(0);
constexpr std::uint8_t kIssuer = zi_crl_dp_issuer_id(0) - zi_crl_dp_name_id(0);
constexpr std::uint8_t kItemsPerPoint = 3;
constexpr std::uint32_t kFail = 90;

static_assert(ZI_CRL_DP_NODES < 0x80, "the parent id is an immediate");

#define ZI_NOTHING_AFTER next(R(1)), jumpIfNotZero(R(1), kFail)

// The current built element becomes the context-specific primitive [n]. The class is taken from
// a register: as an immediate its byte 0x80 would itself read as register 0.
constexpr std::uint8_t kClassRegister = R(7);
constexpr std::uint32_t retagContext(std::uint32_t n) { return word(0x38, n, kClassRegister, 0); }

// The programs keep their hand layout: one line to a step of the walk.
// clang-format off
constexpr std::uint32_t kPointsDecode[] = {
    expect(kSequence), load(R(3), kFirst), load(R(4), 0),
    down(R(1)), jumpIfZero(R(1), 9),
    label(1), expect(kSequence), down(R(1)), jumpIfZero(R(1), 5),
    probeContext(0), jumpIfNotZero(R(0), 2),
    storeContent(kDp, R(3)), next(R(1)), jumpIfZero(R(1), 4),
    label(2), probeContextPrimitive(1), jumpIfNotZero(R(0), 3),
    addRegisters(R(5), R(3), kReasons), storeContent(kDp, R(5)), next(R(1)), jumpIfZero(R(1), 4),
    label(3), probeContext(2), jumpIfNotZero(R(0), kFail),
    addRegisters(R(5), R(3), kIssuer), storeContent(kDp, R(5)), ZI_NOTHING_AFTER,
    label(4), up(),
    label(5), addRegisters(R(3), R(3), kItemsPerPoint), addRegisters(R(4), R(4), 1),
    next(R(1)), jumpIfNotZero(R(1), 1),
    label(9), toRegister0(R(4)), storeRegister0(kDp, kCount),
    endWith(0), label(kFail), endWith(Z_ERR_FAILED), 0};

constexpr std::uint32_t kPointsEncode[] = {
    buildEmpty(kSequence), childMode(), load(R(3), kFirst), load(kClassRegister, kContextClass),
    itemValue(kDp, kCount), addRegisters(R(4), R(0), 0),
    label(1), jumpIfNotPositive(R(4), 9),
    buildEmpty(kSequence), childMode(), load(R(6), 0),
    itemExists(kDp, R(3)), jumpIfZero(R(0), 2),
    buildContext(0), childMode(), buildAsIs(kDp, R(3)), up(), load(R(6), 1),
    label(2), addRegisters(R(5), R(3), kReasons), itemExists(kDp, R(5)), jumpIfZero(R(0), 3),
    buildFromItem(kBitString, kDp, R(5)), retagContext(1), load(R(6), 1),
    label(3), addRegisters(R(5), R(3), kIssuer), itemExists(kDp, R(5)), jumpIfZero(R(0), 4),
    buildContext(2), childMode(), buildAsIs(kDp, R(5)), up(), load(R(6), 1),
    label(4), jumpIfNotZero(R(6), 5), siblingMode(), jump(6),
    label(5), up(),
    label(6), addRegisters(R(3), R(3), kItemsPerPoint), subtract(R(4), R(4), 1), jump(1),
    label(9), 0};
// clang-format on

#undef ZI_NOTHING_AFTER

}  // namespace

int zi_crl_dp_decode(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length, std::uint32_t* consumed) {
    return zi_cert_run_decode(kPointsDecode, tree, data, length, consumed);
}

int zi_crl_dp_encode(Z_NODE_TREE* tree, Z_MEM* mem, std::uint8_t** out, std::uint32_t* length) {
    return zi_cert_run_encode_alloc(kPointsEncode, tree, mem, out, length);
}
