// The template programs. Decoders start on the outermost element; a mismatch ends them with
// 10001 and a missing element with 10008. Encoders build from the items and fail with 10008
// when a required one is missing. Optional AlgorithmIdentifier parameters are optional both
// ways, so that what decodes encodes back.

#include "asn1/tmpl_programs.h"

#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_words.h"

#include "z_err.h"

namespace {

using namespace zi_tmpl;

// Holds the instruction programs for key, parameter, attribute and recipient structures, and the
// functions that run them on a node tree. A decoder steps through the members in order, checks
// each tag it relies on and copies values to items named by a group and an id; an encoder builds
// the elements from such items. Optional members are handled by a step or an existence test that
// leaves its answer in a register, followed by a jump. Label numbers belong to one program. The
// wrapper functions at the end pass the tree's own memory context to the engine.
constexpr std::uint8_t kFailLow = Z_ERR_FAILED & 0xFF;

// ---- decoders ----

constexpr std::uint32_t kDssParams[] = {
    expect(kSequence), down(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_P), next(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_Q), next(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_G),
    0};

// With two members the step after q leaves 0 in register 1 and the program ends without setting
// ZI_DSA_G. A third member that is present must be an INTEGER.
constexpr std::uint32_t kDssParamsThirdOptional[] = {
    expect(kSequence), down(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_P), next(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_Q),
    next(R(1)), jumpIfZero(R(1), 1),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_G),
    label(1), 0};

// When the algorithm has no parameters the position stays on the OID, which has the same parent,
// so the up() at label 1 fits both paths. After the key comes either nothing or one [0] element;
// another tag, or a member after the attributes, runs into label 2 and fails. Parameters and
// attributes are stored whole because the encoder puts them back as they are.
constexpr std::uint32_t kPkcs8Decode[] = {
    expect(kSequence), down(),
    expect(kInteger), next(),  // version, read and not kept
    expect(kSequence), down(),
    expect(kOid), storeContent(ZI_NODES_PKCS8, ZI_PKCS8_ALGORITHM),
    next(R(1)), jumpIfZero(R(1), 1),
    storeWhole(ZI_NODES_PKCS8, ZI_PKCS8_PARAMETERS),
    label(1), up(), next(),
    expect(kOctetString), storeContent(ZI_NODES_PKCS8, ZI_PKCS8_KEY),
    next(R(1)), jumpIfZero(R(1), 3),
    probeContext(0), jumpIfNotZero(R(0), 2),
    storeWhole(ZI_NODES_PKCS8, ZI_PKCS8_ATTRIBUTES),
    next(R(1)), jumpIfZero(R(1), 3),
    label(2), endWith(Z_ERR_FAILED),
    label(3), 0};

// Tests just the start of the structure, an INTEGER first in a SEQUENCE, and stores nothing in the
// tree.
constexpr std::uint32_t kPkcs8Probe[] = {expect(kSequence), down(), expect(kInteger), 0};

// Accepts the plain form with its leading version and the encrypted form without one. If the probe
// finds no INTEGER, the position has not moved and the algorithm SEQUENCE is expected in that very
// place. Nothing is stored.
constexpr std::uint32_t kPkcs8ShapeProbe[] = {
    expect(kSequence), down(),
    probe(kInteger), jumpIfNotZero(R(0), 1), next(),
    label(1), expect(kSequence), down(), expect(kOid), up(), next(),
    expect(kOctetString), 0};

// Unlike the plain key structure this one starts directly with the algorithm, so there are two
// descents before the first value. The parameters depend on the algorithm and are kept whole,
// without a look at their type.
constexpr std::uint32_t kEpkiDecode[] = {
    expect(kSequence), down(),
    expect(kSequence), down(),
    expect(kOid), storeContent(ZI_NODES_PKCS8, ZI_EPKI_ALGORITHM),
    next(R(1)), jumpIfZero(R(1), 1),
    storeWhole(ZI_NODES_PKCS8, ZI_EPKI_PARAMETERS),
    label(1), up(), next(),
    expect(kOctetString), storeContent(ZI_NODES_PKCS8, ZI_EPKI_DATA),
    0};

// The iteration count goes through register 0, because the store instruction used for numbers
// takes its value from there.
constexpr std::uint32_t kPbeParamsDecode[] = {
    expect(kSequence), down(),
    expect(kOctetString), storeContent(ZI_NODES_PKCS8, ZI_PBE_SALT), next(),
    expect(kInteger), readInteger(R(0)), storeRegister0(ZI_NODES_PKCS8, ZI_PBE_ITERATIONS),
    0};

// Keeps the content of the parameters without their header, and the key without the first octet of
// the BIT STRING, which counts the unused bits. kSpkiDecode reads the same structure but stores
// both differently, so the two sets of items are not interchangeable.
constexpr std::uint32_t kCertSpkiDecode[] = {
    expect(kSequence), down(),
    expect(kSequence), down(),
    expect(kOid), storeContent(ZI_NODES_CERT_SPKI, ZI_CERT_SPKI_ALGORITHM),
    next(R(1)), jumpIfZero(R(1), 1),
    storeContent(ZI_NODES_CERT_SPKI, ZI_CERT_SPKI_PARAMETERS),
    label(1), up(), next(),
    expect(kBitString), storeContentAfterFirst(ZI_NODES_CERT_SPKI, ZI_CERT_SPKI_KEY),
    0};

// Parameters are stored with their header, and the key item keeps the unused-bit octet as its
// first byte.
constexpr std::uint32_t kSpkiDecode[] = {
    expect(kSequence), down(),
    expect(kSequence), down(),
    expect(kOid), storeContent(ZI_NODES_SPKI, ZI_SPKI_ALGORITHM),
    next(R(1)), jumpIfZero(R(1), 1),
    storeWhole(ZI_NODES_SPKI, ZI_SPKI_PARAMETERS),
    label(1), up(), next(),
    expect(kBitString), storeContent(ZI_NODES_SPKI, ZI_SPKI_KEY),
    0};

// The order is p, g, q, unlike the p, q, g of DSA. An INTEGER in fourth place is j; otherwise the
// failed probe leaves the position alone and label 1 expects the validation SEQUENCE there. With j
// present, that SEQUENCE may still follow or be missing.
constexpr std::uint32_t kDhDomainParams[] = {
    expect(kSequence), down(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_P), next(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_G), next(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_Q),
    next(R(1)), jumpIfZero(R(1), 2),
    probe(kInteger), jumpIfNotZero(R(0), 1),
    storeContent(ZI_NODES_DH, ZI_DH_J),
    next(R(1)), jumpIfZero(R(1), 2),
    label(1), expect(kSequence), down(),
    expect(kBitString), storeContentAfterFirst(ZI_NODES_DH, ZI_DH_SEED), next(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_PGEN_COUNTER),
    label(2), 0};

// The optional third number is a length in bits, small enough for a register, so it is stored as a
// number and not as content octets.
constexpr std::uint32_t kDhParameter[] = {
    expect(kSequence), down(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_P), next(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_G),
    next(R(1)), jumpIfZero(R(1), 1),
    expect(kInteger), readInteger(R(0)), storeRegister0(ZI_NODES_DH, ZI_DH_PRIVATE_LENGTH),
    label(1), 0};

// The outermost element is itself the INTEGER, so there is no descent.
constexpr std::uint32_t kDhValue[] = {expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_VALUE), 0};

// Takes a bare INTEGER as the value, or a SEQUENCE of a skipped first INTEGER, p, g, q and the
// value. Input that is neither fails at label 1. The first member has to be an INTEGER, but its
// number is not examined.
constexpr std::uint32_t kDhPrivateKey[] = {
    probe(kInteger), jumpIfNotZero(R(0), 1),
    storeContent(ZI_NODES_DH, ZI_DH_VALUE), endWith(0),
    label(1), expect(kSequence), down(),
    expect(kInteger), next(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_P), next(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_G), next(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_Q), next(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_VALUE),
    0};

// Differs from kDhPrivateKey in where things go: a bare INTEGER is stored as ZI_DH_EXTRA, and the
// SEQUENCE must have a sixth member, stored there too without a tag test. A SEQUENCE that stops
// after the fifth ends with the missing-element code.
constexpr std::uint32_t kDhPrivateKey2[] = {
    probe(kInteger), jumpIfNotZero(R(0), 1),
    storeContent(ZI_NODES_DH, ZI_DH_EXTRA), endWith(0),
    label(1), expect(kSequence), down(),
    expect(kInteger), next(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_P), next(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_G), next(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_Q), next(),
    expect(kInteger), storeContent(ZI_NODES_DH, ZI_DH_VALUE), next(),
    storeContent(ZI_NODES_DH, ZI_DH_EXTRA),
    0};

// The probe here is for the SEQUENCE, so zero in register 0 selects the long form. That form stops
// after y and looks at nothing behind it, so the layout read by kDsaPrivateKey, which goes on with
// x, is accepted as well.
constexpr std::uint32_t kDsaPublicKey[] = {
    probe(kSequence), jumpIfZero(R(0), 1),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_Y), endWith(0),
    label(1), down(),
    expect(kInteger), next(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_P), next(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_Q), next(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_G), next(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_Y),
    0};

// A bare INTEGER is taken as x, in contrast to kDsaPublicKey where it is y. The caller has to know
// which kind of key it holds, since the encoding does not tell.
constexpr std::uint32_t kDsaPrivateKey[] = {
    probe(kInteger), jumpIfNotZero(R(0), 1),
    storeContent(ZI_NODES_DSA, ZI_DSA_X), endWith(0),
    label(1), expect(kSequence), down(),
    expect(kInteger), next(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_P), next(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_Q), next(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_G), next(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_Y), next(),
    expect(kInteger), storeContent(ZI_NODES_DSA, ZI_DSA_X),
    0};

// Register 2 holds the version, 3 the next other-prime id, 4 the number of primes.
constexpr std::uint32_t kRsaPrivateKey[] = {
    expect(kSequence), down(),
    expect(kInteger), readInteger(R(2)), next(),
    expect(kInteger), storeContent(ZI_NODES_RSA, ZI_RSA_N), next(),
    expect(kInteger), storeContent(ZI_NODES_RSA, ZI_RSA_E), next(),
    expect(kInteger), storeContent(ZI_NODES_RSA, ZI_RSA_D), next(),
    expect(kInteger), storeContent(ZI_NODES_RSA, ZI_RSA_P), next(),
    expect(kInteger), storeContent(ZI_NODES_RSA, ZI_RSA_Q), next(),
    expect(kInteger), storeContent(ZI_NODES_RSA, ZI_RSA_DP), next(),
    expect(kInteger), storeContent(ZI_NODES_RSA, ZI_RSA_DQ), next(),
    expect(kInteger), storeContent(ZI_NODES_RSA, ZI_RSA_QINV),
    load(R(4), 2),
    next(R(1)), jumpIfZero(R(1), 4),
    jumpIfNotZero(R(2), 1), endWith(ZI_TMPL_RSA_V0_EXTRA),
    label(1), expect(kSequence), down(),
    load(R(3), ZI_RSA_OTHER_PRIMES),
    label(2), expect(kSequence), down(),
    expect(kInteger), storeContent(ZI_NODES_RSA, R(3)), addRegisters(R(3), R(3), 1), next(),
    expect(kInteger), storeContent(ZI_NODES_RSA, R(3)), addRegisters(R(3), R(3), 1), next(),
    expect(kInteger), storeContent(ZI_NODES_RSA, R(3)), addRegisters(R(3), R(3), 1),
    next(R(1)), jumpIfZero(R(1), 3), endWith(ZI_TMPL_RSA_PRIME_INFO_LONG),
    label(3), up(), addRegisters(R(4), R(4), 1),
    next(R(1)), jumpIfNotZero(R(1), 2),
    label(4), addRegisters(R(0), R(4), 0), storeRegister0(ZI_NODES_RSA, ZI_RSA_PRIME_COUNT),
    0};

// Reads the bare SEQUENCE of n and e, without an algorithm around it.
constexpr std::uint32_t kRsaPublicKey[] = {
    expect(kSequence), down(),
    expect(kInteger), storeContent(ZI_NODES_RSA, ZI_RSA_N), next(),
    expect(kInteger), storeContent(ZI_NODES_RSA, ZI_RSA_E),
    0};

// Register 3 holds the next value id, 4 the number of values.
constexpr std::uint32_t kAttributeDecode[] = {
    expect(kSequence), down(),
    expect(kOid), storeContent(ZI_NODES_ATTRIBUTE, ZI_ATTRIBUTE_TYPE), next(),
    expect(kSet),
    load(R(3), ZI_ATTRIBUTE_FIRST_VALUE), load(R(4), 0),
    down(R(1)), jumpIfZero(R(1), 2),
    label(1), storeContent(ZI_NODES_ATTRIBUTE, R(3)), addRegisters(R(3), R(3), 1), addRegisters(R(4), R(4), 1),
    next(R(1)), jumpIfNotZero(R(1), 1),
    label(2), addRegisters(R(0), R(4), 0), storeRegister0(ZI_NODES_ATTRIBUTE, ZI_ATTRIBUTE_COUNT),
    0};

// The universal tag number of the type; the probe uses it to tell an optional date from the
// SEQUENCE that may stand in its place.
constexpr std::uint32_t kGeneralizedTime = 24;

// The key identifier may be followed by a date, by an attribute SEQUENCE, by both or by neither.
// The paths meet at label 2 with the position on a member of the identifier SEQUENCE, so one up()
// leaves it; the attribute path first climbs out of its own SEQUENCE at label 5. Of the
// key-encryption algorithm the OID alone is kept, and parameters after it are passed over.
constexpr std::uint32_t kKekriDecode[] = {
    expectContext(2), down(),
    expect(kInteger), storeContent(ZI_NODES_KEKRI, ZI_KEKRI_VERSION), next(),
    expect(kSequence), down(),
    expect(kOctetString), storeContent(ZI_NODES_KEKRI, ZI_KEKRI_KEY_ID),
    next(R(1)), jumpIfZero(R(1), 2),
    probe(kGeneralizedTime), jumpIfNotZero(R(0), 1),
    storeWhole(ZI_NODES_KEKRI, ZI_KEKRI_DATE),
    next(R(1)), jumpIfZero(R(1), 2),
    label(1), expect(kSequence), down(),
    expect(kOid), storeContent(ZI_NODES_KEKRI, ZI_KEKRI_KEY_ATTR_ID),
    next(R(1)), jumpIfZero(R(1), 5),
    storeWhole(ZI_NODES_KEKRI, ZI_KEKRI_KEY_ATTR),
    label(5), up(),
    label(2), up(), next(),
    expect(kSequence), down(),
    expect(kOid), storeContent(ZI_NODES_KEKRI, ZI_KEKRI_ALGORITHM), up(), next(),
    expect(kOctetString), storeContent(ZI_NODES_KEKRI, ZI_KEKRI_ENCRYPTED_KEY),
    0};

// The three numbers share register 0, so each is stored before the next is read. A missing IV
// leaves its item unset and is no error.
constexpr std::uint32_t kRc5ParamsDecode[] = {
    expect(kSequence), down(),
    expect(kInteger), readInteger(R(0)), storeRegister0(ZI_NODES_RC5, ZI_RC5_VERSION), next(),
    expect(kInteger), readInteger(R(0)), storeRegister0(ZI_NODES_RC5, ZI_RC5_ROUNDS), next(),
    expect(kInteger), readInteger(R(0)), storeRegister0(ZI_NODES_RC5, ZI_RC5_BLOCK_BITS),
    next(R(1)), jumpIfZero(R(1), 1),
    expect(kOctetString), storeContent(ZI_NODES_RC5, ZI_RC5_IV),
    label(1), 0};

// ---- encoders ----

// Register 3 holds the next value id.
#define ZI_ATTRIBUTE_VALUES                                                   \
    buildEmpty(kSet), childMode(), load(R(3), ZI_ATTRIBUTE_FIRST_VALUE),      \
        label(1), itemExists(ZI_NODES_ATTRIBUTE, R(3)), jumpIfZero(R(0), 2), \
        buildTakeItem(ZI_NODES_ATTRIBUTE, R(3)), addRegisters(R(3), R(3), 1), jump(1), label(2)

// Builds the SET without the attribute SEQUENCE around it. The loop asks for rising ids and stops
// at the first that does not exist, so a gap ends the list, and ZI_ATTRIBUTE_COUNT is not
// consulted. With two values register 3 ends two above the first id; with none the SET stays
// empty.
constexpr std::uint32_t kAttrValuesEncode[] = {ZI_ATTRIBUTE_VALUES, 0};

// The OID uses up the child mode, so the SET becomes its sibling inside the SEQUENCE. The shared
// part occupies labels 1 and 2, so code added here needs other numbers.
constexpr std::uint32_t kAttributeEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildFromItem(kOid, ZI_NODES_ATTRIBUTE, ZI_ATTRIBUTE_TYPE),
    ZI_ATTRIBUTE_VALUES, 0};
#undef ZI_ATTRIBUTE_VALUES

// Shows the pattern of the encoders: childMode() affects p alone, and q and g then follow it as
// siblings.
constexpr std::uint32_t kDssParamsEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildInteger(ZI_NODES_DSA, ZI_DSA_P), buildInteger(ZI_NODES_DSA, ZI_DSA_Q), buildInteger(ZI_NODES_DSA, ZI_DSA_G),
    0};

// The version is written as 0 whatever was decoded. The up() after the algorithm moves back to its
// SEQUENCE, so that the key becomes the next sibling; without it the key would land among the
// algorithm's members. Parameters and attributes must be complete elements with their own headers,
// because they are inserted as they are.
constexpr std::uint32_t kPkcs8Encode[] = {
    buildEmpty(kSequence), childMode(),
    buildIntegerValue(0),
    buildEmpty(kSequence), childMode(),
    buildFromItem(kOid, ZI_NODES_PKCS8, ZI_PKCS8_ALGORITHM),
    itemExists(ZI_NODES_PKCS8, ZI_PKCS8_PARAMETERS), jumpIfZero(R(0), 1),
    buildAsIs(ZI_NODES_PKCS8, ZI_PKCS8_PARAMETERS),
    label(1), up(),
    buildFromItem(kOctetString, ZI_NODES_PKCS8, ZI_PKCS8_KEY),
    itemExists(ZI_NODES_PKCS8, ZI_PKCS8_ATTRIBUTES), jumpIfZero(R(0), 2),
    buildAsIs(ZI_NODES_PKCS8, ZI_PKCS8_ATTRIBUTES),
    label(2), 0};

// Mirrors kEpkiDecode: no version, and parameters are written when their item exists. The
// encrypted data must already be in its item, since nothing here encrypts.
constexpr std::uint32_t kEpkiEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildEmpty(kSequence), childMode(),
    buildFromItem(kOid, ZI_NODES_PKCS8, ZI_EPKI_ALGORITHM),
    itemExists(ZI_NODES_PKCS8, ZI_EPKI_PARAMETERS), jumpIfZero(R(0), 1),
    buildAsIs(ZI_NODES_PKCS8, ZI_EPKI_PARAMETERS),
    label(1), up(),
    buildFromItem(kOctetString, ZI_NODES_PKCS8, ZI_EPKI_DATA),
    0};

// The count passes through register 0 and is written in the shortest form, so 2048 becomes the
// content octets 08 00.
constexpr std::uint32_t kPbeParamsEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildFromItem(kOctetString, ZI_NODES_PKCS8, ZI_PBE_SALT),
    itemValue(ZI_NODES_PKCS8, ZI_PBE_ITERATIONS), buildIntegerValue(R(0)),
    0};

// Writes NULL as the parameters and does not look at ZI_CERT_SPKI_PARAMETERS. The prefix of 0
// declares that no bits are unused, and it applies to the element built just before, so it must
// directly follow the BIT STRING.
constexpr std::uint32_t kCertSpkiEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildEmpty(kSequence), childMode(),
    buildFromItem(kOid, ZI_NODES_CERT_SPKI, ZI_CERT_SPKI_ALGORITHM), buildEmpty(kNull),
    up(),
    buildFromItem(kBitString, ZI_NODES_CERT_SPKI, ZI_CERT_SPKI_KEY), prefixOctet(0),
    0};

// In contrast to kCertSpkiEncode the parameters come from the tree: an existing item is inserted
// with its header, and a missing one leaves the algorithm with its OID alone.
constexpr std::uint32_t kSpkiEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildEmpty(kSequence), childMode(),
    buildFromItem(kOid, ZI_NODES_SPKI, ZI_SPKI_ALGORITHM),
    itemExists(ZI_NODES_SPKI, ZI_SPKI_PARAMETERS), jumpIfZero(R(0), 1),
    buildAsIs(ZI_NODES_SPKI, ZI_SPKI_PARAMETERS),
    label(1), up(),
    buildFromItem(kBitString, ZI_NODES_SPKI, ZI_SPKI_KEY), prefixOctet(0),
    0};

// Existence tests before y and x give each missing value its own result code in place of the
// general missing-item code; p, q and g have no such test. The order matches what kDsaPrivateKey
// reads, with 0 as the version.
constexpr std::uint32_t kDsaKeyEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildIntegerValue(0),
    buildInteger(ZI_NODES_DSA, ZI_DSA_P), buildInteger(ZI_NODES_DSA, ZI_DSA_Q), buildInteger(ZI_NODES_DSA, ZI_DSA_G),
    itemExists(ZI_NODES_DSA, ZI_DSA_Y), jumpIfZero(R(0), 1), buildInteger(ZI_NODES_DSA, ZI_DSA_Y),
    itemExists(ZI_NODES_DSA, ZI_DSA_X), jumpIfZero(R(0), 2), buildInteger(ZI_NODES_DSA, ZI_DSA_X),
    endWith(0),
    label(1), endWith(ZI_TMPL_DSA_NO_Y),
    label(2), endWith(ZI_TMPL_DSA_NO_X),
    0};

// Writes x as a bare INTEGER, the short form kDsaPrivateKey accepts. A missing x ends the run with
// 1 before anything is built.
constexpr std::uint32_t kDsaXEncode[] = {
    itemExists(ZI_NODES_DSA, ZI_DSA_X), jumpIfZero(R(0), 1),
    buildInteger(ZI_NODES_DSA, ZI_DSA_X), endWith(0),
    label(1), endWith(1),
    0};

// Each number is fetched into register 0 and built at once, because the next fetch replaces it.
// The IV is left out when its item does not exist.
constexpr std::uint32_t kRc5ParamsEncode[] = {
    buildEmpty(kSequence), childMode(),
    itemValue(ZI_NODES_RC5, ZI_RC5_VERSION), buildIntegerValue(R(0)),
    itemValue(ZI_NODES_RC5, ZI_RC5_ROUNDS), buildIntegerValue(R(0)),
    itemValue(ZI_NODES_RC5, ZI_RC5_BLOCK_BITS), buildIntegerValue(R(0)),
    itemExists(ZI_NODES_RC5, ZI_RC5_IV), jumpIfZero(R(0), 1),
    buildFromItem(kOctetString, ZI_NODES_RC5, ZI_RC5_IV),
    label(1), 0};

// Mirrors kKekriDecode. A missing date goes on at label 1, and a missing attribute OID skips that
// whole SEQUENCE to label 3, so an attribute value without its OID is not written. Label 2 climbs
// out of the attribute SEQUENCE and label 3 out of the identifier, which must happen in that order
// for the algorithm to become the identifier's sibling.
constexpr std::uint32_t kKekriEncode[] = {
    buildContext(2), childMode(),
    itemValue(ZI_NODES_KEKRI, ZI_KEKRI_VERSION), buildIntegerValue(R(0)),
    buildEmpty(kSequence), childMode(),
    buildFromItem(kOctetString, ZI_NODES_KEKRI, ZI_KEKRI_KEY_ID),
    itemExists(ZI_NODES_KEKRI, ZI_KEKRI_DATE), jumpIfZero(R(0), 1),
    buildAsIs(ZI_NODES_KEKRI, ZI_KEKRI_DATE),
    label(1), itemExists(ZI_NODES_KEKRI, ZI_KEKRI_KEY_ATTR_ID), jumpIfZero(R(0), 3),
    buildEmpty(kSequence), childMode(),
    buildFromItem(kOid, ZI_NODES_KEKRI, ZI_KEKRI_KEY_ATTR_ID),
    itemExists(ZI_NODES_KEKRI, ZI_KEKRI_KEY_ATTR), jumpIfZero(R(0), 2),
    buildAsIs(ZI_NODES_KEKRI, ZI_KEKRI_KEY_ATTR),
    label(2), up(),
    label(3), up(),
    buildEmpty(kSequence), childMode(),
    buildFromItem(kOid, ZI_NODES_KEKRI, ZI_KEKRI_ALGORITHM), up(),
    buildFromItem(kOctetString, ZI_NODES_KEKRI, ZI_KEKRI_ENCRYPTED_KEY),
    0};

// Failure code 10001 is 0x2711 and splits into the operands 0x11 and 0x27. If the low octet had
// bit 7 set, it would name a register and the program would end with whatever that register held.
static_assert(kFailLow < 0x80, "the failure code must be expressible as two immediate bytes");

// The tree is checked first because its memory context is read in the call; the other arguments go
// on to the engine unchanged.
[[nodiscard]] int decode(const std::uint32_t* program, Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length,
                         std::int32_t* consumed) {
    if (tree == nullptr) return Z_ERR_NULL_ARG;
    return zi_asn1_decode(program, tree, data, length, consumed, tree->mem);
}

// As with decoding, a null tree is refused before its memory context is read. The capacity is
// passed on for the engine to apply.
[[nodiscard]] int encode(const std::uint32_t* program, Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length,
                         std::int32_t capacity) {
    if (tree == nullptr) return Z_ERR_NULL_ARG;
    return zi_asn1_encode(program, tree, buffer, length, capacity, tree->mem);
}

}  // namespace

// These hand out the bare programs for callers that drive an engine themselves, such as the
// incremental steps, which take a program pointer. The arrays have static storage, so the pointers
// stay valid and must not be freed.
const std::uint32_t* zi_tmpl_program_dh_private_key() { return kDhPrivateKey; }
const std::uint32_t* zi_tmpl_program_dh_private_key2() { return kDhPrivateKey2; }
const std::uint32_t* zi_tmpl_program_dsa_public_key() { return kDsaPublicKey; }
const std::uint32_t* zi_tmpl_program_dsa_private_key() { return kDsaPrivateKey; }
const std::uint32_t* zi_tmpl_program_rsa_private_key() { return kRsaPrivateKey; }
const std::uint32_t* zi_tmpl_program_rsa_public_key() { return kRsaPublicKey; }
const std::uint32_t* zi_tmpl_program_pkcs8_decode() { return kPkcs8Decode; }
const std::uint32_t* zi_tmpl_program_pkcs8_encode() { return kPkcs8Encode; }
const std::uint32_t* zi_tmpl_program_spki_decode() { return kSpkiDecode; }

// The body is the same for every structure, so a new decoder needs a program and one line below.
#define ZI_DECODER(name, program)                                                                     \
    int name(Z_NODE_TREE* tree, const std::uint8_t* data, std::int32_t length, std::int32_t* consumed) { \
        return decode(program, tree, data, length, consumed);                                         \
    }
// The encoding counterpart; the length is an output through a pointer, while the capacity is
// passed by value.
#define ZI_ENCODER(name, program)                                                                   \
    int name(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t* length, std::int32_t capacity) { \
        return encode(program, tree, buffer, length, capacity);                                     \
    }

// The pairing decides what a function does, and the names can mislead:
// zi_pkcs8_private_key_info_decode runs a probe that stores nothing, zi_ec_tmpl_decode reads the
// DSA-style parameters with an optional third number, and zi_node_tree_from_der reads a public key
// structure.
ZI_DECODER(zi_tmpl_decode_dss_params, kDssParams)
ZI_DECODER(zi_ec_tmpl_decode, kDssParamsThirdOptional)
ZI_DECODER(zi_tmpl_decode_pkcs8, kPkcs8Decode)
ZI_DECODER(zi_pkcs8_private_key_info_decode, kPkcs8Probe)
ZI_DECODER(zi_tmpl_probe_pkcs8, kPkcs8ShapeProbe)
ZI_DECODER(zi_tmpl_decode_epki, kEpkiDecode)
ZI_DECODER(zi_tmpl_decode_pbe_params, kPbeParamsDecode)
ZI_DECODER(zi_asn1_decode_attribute, kAttributeDecode)
ZI_DECODER(zi_asn1_decode_cert_spki, kCertSpkiDecode)
ZI_DECODER(zi_asn1_decode_dh_domain_params, kDhDomainParams)
ZI_DECODER(zi_dh_tmpl_decode, kDhParameter)
ZI_DECODER(zi_tmpl_decode_dh_value, kDhValue)
ZI_DECODER(zi_node_tree_from_der, kSpkiDecode)
ZI_DECODER(zi_tmpl_decode_rc5_params, kRc5ParamsDecode)
ZI_DECODER(zi_cms_kekri_decode, kKekriDecode)

ZI_ENCODER(zi_asn1_encode_attribute, kAttributeEncode)
ZI_ENCODER(zi_asn1_encode_attr_values, kAttrValuesEncode)
ZI_ENCODER(zi_cert_tmpl_encode, kCertSpkiEncode)
ZI_ENCODER(zi_ec_tmpl_encode, kSpkiEncode)
ZI_ENCODER(zi_tmpl_encode_pkcs8, kPkcs8Encode)
ZI_ENCODER(zi_tmpl_encode_epki, kEpkiEncode)
ZI_ENCODER(zi_tmpl_encode_pbe_params, kPbeParamsEncode)
ZI_ENCODER(zi_tmpl_encode_dss_params, kDssParamsEncode)
ZI_ENCODER(zi_tmpl_encode_dsa_key, kDsaKeyEncode)
ZI_ENCODER(zi_tmpl_encode_dsa_x, kDsaXEncode)
ZI_ENCODER(zi_tmpl_encode_rc5_params, kRc5ParamsEncode)
ZI_ENCODER(zi_cms_kekri_encode, kKekriEncode)
