// The revocation list's template programs. Decoders fail with Z_ERR_FAILED on a mismatch
// (label kFail) and Z_ERR_NOT_FOUND on a missing element; encoders with Z_ERR_NOT_FOUND when
// a required item is missing. Registers: R1 counts a walk's moves, R3 holds entry i's first
// item id (3i + 32), R4 the number of entries (read or still to write), R5 an entry's
// date or extensions id, R6 is 1 once the list has an entry.

#include "crl_programs.h"

#include "cert/codec/cert_program_words.h"
#include "cert/codec/cert_tmpl.h"
#include "crl_internal.h"
#include "z_err.h"

namespace {

using namespace zi_tmpl;
using namespace zi_cert_words;

// Describes the DER layout of a revocation list as small programs of template words, two that read
// and two that write, and passes them to the shared certificate template runner. The decoders walk
// the elements and store them as items under parent 97; the encoders test which items exist and
// build elements from those. Both sides use the same registers and entry numbering, so a change to
// one entry loop needs the matching change in the other. Macros hold the pieces that programs
// share or repeat, and label numbers must stay unique within each program that expands them.
constexpr std::uint8_t kF = ZI_CRL_FIELDS;
constexpr std::uint8_t kSignatureNodes = ZI_CRL_SIGNATURE_NODES;
// Shared macros jump here, so each decoder that uses them has to define this label. 90 lies above
// the other labels, which reach 21 in the decoders.
constexpr std::uint32_t kFail = 90;
constexpr std::uint8_t kDateOffset = 1;
constexpr std::uint8_t kExtensionsOffset = 2;
// Entry 0 starts at item 32 and entry 1 at 35; entry 2 has its serial at 38, its date at 39 and
// its extensions at 40.
constexpr std::uint8_t kItemsPerEntry = 3;

static_assert(ZI_CRL_FIELDS < 0x80, "the parent id is an immediate");
// Ties the offsets used by the programs to the id functions of the object, so renumbering only one
// of them stops the build.
static_assert(Z_CRL_INFO_FIRST_ENTRY == zi_crl_serial_id(0) && kDateOffset == zi_crl_date_id(0) - zi_crl_serial_id(0) &&
                  kExtensionsOffset == zi_crl_entry_ext_id(0) - zi_crl_serial_id(0),
              "entry items as the object numbers them");

// next leaves 0 in its register when there is no further element. Anything else means trailing
// data inside the structure, which is refused.
#define ZI_NOTHING_AFTER next(R(1)), jumpIfNotZero(R(1), kFail)
// probe leaves 0 in R0 when the tag matches and does not fail otherwise, so UTCTime skips the
// expect and any other tag must be GeneralizedTime. The label is a parameter because one program
// expands this more than once.
#define ZI_TIME_INTO(id, l) probe(kUtcTime), jumpIfZero(R(0), l), expect(kGeneralizedTime), label(l), storeContent(kF, id)

// At the revokedCertificates SEQUENCE; ends on it with the count stored.
#define ZI_REVOKED_LIST(l1, l2, l3, l4)                                                                     \
    expect(kSequence), load(R(3), Z_CRL_INFO_FIRST_ENTRY), load(R(4), 0), down(R(1)), jumpIfZero(R(1), l4), \
        label(l1), expect(kSequence), down(),                                                                \
        expect(kInteger), storeContent(kF, R(3)), next(),                                                    \
        addRegisters(R(5), R(3), kDateOffset), ZI_TIME_INTO(R(5), l2),                                       \
        next(R(1)), jumpIfZero(R(1), l3),                                                                    \
        addRegisters(R(5), R(3), kExtensionsOffset), expect(kSequence), storeWhole(kF, R(5)), ZI_NOTHING_AFTER, \
        label(l3), up(), addRegisters(R(3), R(3), kItemsPerEntry), addRegisters(R(4), R(4), 1),             \
        next(R(1)), jumpIfNotZero(R(1), l1), up(),                                                           \
        label(l4), toRegister0(R(4)), storeRegister0(kF, Z_CRL_INFO_REVOKED_COUNT)

// AlgorithmIdentifier { OID into `oid`, one optional parameter element into `params` }; `l` a
// free label.
#define ZI_ALGORITHM(oid, params, l)                                                               \
    expect(kSequence), down(), expect(kOid), storeContent(kF, oid), next(R(1)), jumpIfZero(R(1), l), \
        storeWhole(kF, params), ZI_NOTHING_AFTER, label(l), up()

// The TBSCertList is stored whole before the walk enters it, which keeps the exact signed bytes
// for verifying and re-encoding. The optional members are tried in their fixed order, and running
// out of elements jumps to label 20, which climbs back to the outer algorithm. What reaches label
// 10 must be the [0] extensions, so an unknown element fails. The signature is stored without the
// first octet of the BIT STRING, its unused-bit count.
constexpr std::uint32_t kCertificateListDecode[] = {
    expect(kSequence), down(),
    expect(kSequence), storeWhole(kF, Z_CRL_INFO_TO_BE_SIGNED), down(),
    // version, present only in v2 lists
    probe(kInteger), jumpIfNotZero(R(0), 1),
    storeContent(kF, Z_CRL_INFO_VERSION_FIELD), next(),
    label(1), ZI_ALGORITHM(Z_CRL_INFO_SIGNATURE_ALG, Z_CRL_INFO_SIGNATURE_PARAMS, 2), next(),
    expect(kSequence), storeWhole(kF, Z_CRL_INFO_ISSUER), next(),
    ZI_TIME_INTO(Z_CRL_INFO_THIS_UPDATE, 3),
    // nextUpdate, revokedCertificates and [0] crlExtensions, each optional
    next(R(1)), jumpIfZero(R(1), 20),
    probe(kUtcTime), jumpIfZero(R(0), 4),
    probe(kGeneralizedTime), jumpIfNotZero(R(0), 5),
    label(4), storeContent(kF, Z_CRL_INFO_NEXT_UPDATE), next(R(1)), jumpIfZero(R(1), 20),
    label(5), probe(kSequence), jumpIfNotZero(R(0), 10),
    ZI_REVOKED_LIST(6, 7, 8, 9),
    next(R(1)), jumpIfZero(R(1), 20),
    label(10), expectContext(0), down(), expect(kSequence), storeWhole(kF, Z_CRL_INFO_EXTENSIONS), ZI_NOTHING_AFTER,
    up(), ZI_NOTHING_AFTER,
    label(20), up(), next(),
    ZI_ALGORITHM(Z_CRL_INFO_OUTER_SIGNATURE_ALG, Z_CRL_INFO_OUTER_SIGNATURE_PARAMS, 21), next(),
    expect(kBitString), storeContentAfterFirst(kF, Z_CRL_INFO_SIGNATURE), ZI_NOTHING_AFTER,
    endWith(0),
    label(kFail), endWith(Z_ERR_FAILED), 0};

// Same walk as in the full decoder. For two entries R3 goes 32, 35, 38 and R4 goes 0, 1, 2, and
// that 2 is stored as item 31. An empty SEQUENCE jumps straight to the last label and stores 0.
constexpr std::uint32_t kRevokedDecode[] = {ZI_REVOKED_LIST(1, 2, 3, 4), endWith(0), label(kFail),
                                            endWith(Z_ERR_FAILED), 0};

// The TBSCertList from the fields; ends inside it, on its last member.
#define ZI_TBS_CERT_LIST                                                                                       \
    buildEmpty(kSequence), childMode(),                                                                        \
        itemExists(kF, Z_CRL_INFO_VERSION_FIELD), jumpIfZero(R(0), 1),                                        \
        buildFromItem(kInteger, kF, Z_CRL_INFO_VERSION_FIELD),                                                 \
        label(1), buildEmpty(kSequence), childMode(), buildFromItem(kOid, kF, Z_CRL_INFO_SIGNATURE_ALG),        \
        itemExists(kF, Z_CRL_INFO_SIGNATURE_PARAMS), jumpIfZero(R(0), 2),                                      \
        buildAsIs(kF, Z_CRL_INFO_SIGNATURE_PARAMS), label(2), up(),                                            \
        buildAsIs(kF, Z_CRL_INFO_ISSUER),                                                                      \
        buildTakeItem(kF, Z_CRL_INFO_THIS_UPDATE),                                                             \
        itemExists(kF, Z_CRL_INFO_NEXT_UPDATE), jumpIfZero(R(0), 3),                                           \
        buildTakeItem(kF, Z_CRL_INFO_NEXT_UPDATE),                                                             \
        label(3), itemExists(kF, Z_CRL_INFO_REVOKED_COUNT), jumpIfZero(R(0), 7),                               \
        itemValue(kF, Z_CRL_INFO_REVOKED_COUNT), addRegisters(R(4), R(0), 0),                                  \
        load(R(3), Z_CRL_INFO_FIRST_ENTRY), load(R(6), 0),                                                     \
        buildEmpty(kSequence), childMode(),                                                                    \
        label(4), jumpIfNotPositive(R(4), 5),                                                                  \
        buildEmpty(kSequence), childMode(), buildFromItem(kInteger, kF, R(3)),                                 \
        addRegisters(R(5), R(3), kDateOffset), buildTakeItem(kF, R(5)),                                        \
        addRegisters(R(5), R(3), kExtensionsOffset), itemExists(kF, R(5)), jumpIfZero(R(0), 6),               \
        buildAsIs(kF, R(5)), label(6), up(),                                                                   \
        load(R(6), 1), addRegisters(R(3), R(3), kItemsPerEntry), subtract(R(4), R(4), 1), jump(4),            \
        label(5), jumpIfNotZero(R(6), 8), siblingMode(), jump(7),                                              \
        label(8), up(),                                                                                        \
        label(7), itemExists(kF, Z_CRL_INFO_EXTENSIONS), jumpIfZero(R(0), 9),                                  \
        buildContext(0), childMode(), buildAsIs(kF, Z_CRL_INFO_EXTENSIONS), up(),                              \
        label(9)

// The entry loop runs R4 down from the stored count while R3 steps by 3: for two entries R4 goes
// 2, 1, 0. Afterwards R6 decides how the revoked SEQUENCE is left. With entries built, the
// position is inside it and up() is needed; with none, it is still on the SEQUENCE itself, so only
// the child mode is taken back. Without item 31 the SEQUENCE is left out altogether.
constexpr std::uint32_t kTbsEncode[] = {ZI_TBS_CERT_LIST, 0};

// Item 24 goes out unchanged when it exists, so a decoded list keeps the bytes its signature
// covers. Otherwise the TBSCertList is built from the fields, and the up() after the macro is
// needed because the macro ends inside it. Labels start at 50 to stay clear of the macro's 1 to 9.
// The last step writes R0 as the unused-bit octet: a missing item leaves the 0 of the existence
// test there, a stored count of 3 gives 3.
constexpr std::uint32_t kCertificateListEncode[] = {
    buildEmpty(kSequence), childMode(),
    itemExists(kF, Z_CRL_INFO_TO_BE_SIGNED), jumpIfZero(R(0), 50),
    buildAsIs(kF, Z_CRL_INFO_TO_BE_SIGNED), jump(51),
    label(50), ZI_TBS_CERT_LIST, up(),
    label(51), buildEmpty(kSequence), childMode(), buildFromItem(kOid, kF, Z_CRL_INFO_OUTER_SIGNATURE_ALG),
    itemExists(kF, Z_CRL_INFO_OUTER_SIGNATURE_PARAMS), jumpIfZero(R(0), 52),
    buildAsIs(kF, Z_CRL_INFO_OUTER_SIGNATURE_PARAMS), label(52), up(),
    buildFromItem(kBitString, kF, Z_CRL_INFO_SIGNATURE),
    itemExists(kSignatureNodes, ZI_CRL_SIGNATURE_UNUSED_BITS), jumpIfZero(R(0), 53),
    itemValue(kSignatureNodes, ZI_CRL_SIGNATURE_UNUSED_BITS),
    label(53), prefixOctet(R(0)),
    0};

#undef ZI_NOTHING_AFTER
#undef ZI_TIME_INTO
#undef ZI_REVOKED_LIST
#undef ZI_ALGORITHM
#undef ZI_TBS_CERT_LIST

}  // namespace

// The words are static, so the pointer stays valid for as long as the program runs.
const std::uint32_t* zi_crl_program_tbs() { return kTbsEncode; }

int zi_crl_tmpl_decode(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length, std::uint32_t* consumed) {
    return zi_cert_run_decode(kCertificateListDecode, tree, data, length, consumed);
}
// Fills the same item ids as the full decoder. One entry without extensions gives items 32 and 33
// and a count of 1 in item 31.
int zi_crl_tmpl_decode_revoked(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                               std::uint32_t* consumed) {
    return zi_cert_run_decode(kRevokedDecode, tree, data, length, consumed);
}
// capacity comes last here, whereas zi_crl_encode takes the size ahead of the buffer; keep the two
// orders apart when passing arguments on.
int zi_crl_tmpl_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::uint32_t* length, std::uint32_t capacity) {
    return zi_cert_run_encode(kCertificateListEncode, tree, buffer, length, capacity);
}
