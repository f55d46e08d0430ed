// The template programs of the three signed structures. Decoders start on the outermost
// element; a mismatch ends them with Z_ERR_FAILED (label kFail) and a missing element with
// Z_ERR_NOT_FOUND. Encoders build from the fields and fail with Z_ERR_NOT_FOUND when a
// required one is missing. Registers: R1 counts the moves a walk made (0 at the end of a
// run of elements); the others are named where a program uses them.

#include "cert_programs.h"

#include "cert/cert_internal.h"
#include "cert_program_words.h"
#include "cert_tmpl.h"

namespace {

using namespace zi_tmpl;
using namespace zi_cert_words;

// The parent of the numbered fields, the same one that zi_cert_put is given when the encoding and
// the signature part are stored.
constexpr std::uint8_t kF = ZI_CERT_FIELDS;
// Holds the key algorithm's OID apart from the whole key field. The encoders copy that whole field
// and do not read this node, so changing the OID here does not change what is written.
constexpr std::uint8_t kSpki = ZI_CERT_NODE_SPKI;
// Holds the signature algorithm's OID and a second reference to the signature bits. The signature
// part is encoded from the value under this parent, not from the signature field under kF, so a
// new signature has to be stored here.
constexpr std::uint8_t kSig = ZI_CERT_NODE_SIGNATURE;
constexpr std::uint8_t kAttrs = ZI_CERT_NODE_ATTRIBUTES;
// The bodies number their own labels up to 30, which keeps 90 free. ZI_NOTHING_AFTER jumps to it
// and only ZI_SIGNATURE defines it, so a program that uses the former has to end with the latter.
constexpr std::uint32_t kFail = 90;
// Attributes take consecutive ids from here: three of them get kFirstAttribute, kFirstAttribute +
// 1 and kFirstAttribute + 2, with a count of 3 stored beside them.
constexpr std::uint32_t kFirstAttribute = ZI_CERT_ATTRIBUTE_FIRST;

// An operand with bit 7 set is read as a register, so a parent id of 0x80 or more would select a
// register's value instead of the node.
static_assert(ZI_CERT_FIELDS < 0x80 && ZI_CERT_NODE_SPKI < 0x80 && ZI_CERT_NODE_SIGNATURE < 0x80 &&
                  ZI_CERT_NODE_ATTRIBUTES < 0x80,
              "parent ids are immediates");
// endWith carries the code as a low and a high octet, and the same register rule applies to each
// of them.
static_assert((Z_ERR_FAILED & 0xFF) < 0x80 && (Z_ERR_FAILED >> 8) < 0x80, "the failure code is two immediates");

// Ends a run of elements: anything after the current one is a mismatch.
#define ZI_NOTHING_AFTER next(R(1)), jumpIfNotZero(R(1), kFail)

// subjectPublicKeyInfo SEQUENCE { SEQUENCE { OID, ... }, BIT STRING }: whole as 9, the OID as (48, 1).
#define ZI_PUBLIC_KEY_INFO                                                                              \
    expect(kSequence), storeWhole(kF, Z_CERT_INFO_PUBLIC_KEY_INFO), down(), expect(kSequence), down(), \
        expect(kOid), storeContent(kSpki, ZI_CERT_SPKI_ALG_OID), up(), next(), expect(kBitString),     \
        ZI_NOTHING_AFTER, up()

// signatureAlgorithm and signatureValue after the to-be-signed part, then nothing.
#define ZI_SIGNATURE                                                                                        \
    expect(kSequence), storeWhole(kF, Z_CERT_INFO_SIGNATURE_ALG), down(), expect(kOid),                    \
        storeContent(kSig, ZI_CERT_SIG_OID), up(), next(), expect(kBitString),                             \
        storeContentAfterFirst(kF, Z_CERT_INFO_SIGNATURE), storeContentAfterFirst(kSig, ZI_CERT_SIG_VALUE), \
        ZI_NOTHING_AFTER, endWith(0), label(kFail), endWith(Z_ERR_FAILED)

// UTCTime or GeneralizedTime into field `id`; `l` is a free label.
#define ZI_TIME(id, l) probe(kUtcTime), jumpIfZero(R(0), l), expect(kGeneralizedTime), label(l), storeContent(kF, id)

// GeneralNames SEQUENCE { [4] { Name } } with its one directoryName's DER into field `id`;
// ends on the GeneralNames element.
#define ZI_ONE_DIRECTORY_NAME(id)                                                                       \
    expect(kSequence), down(), expectContext(4), down(), expect(kSequence), storeWhole(kF, id),        \
        ZI_NOTHING_AFTER, up(), ZI_NOTHING_AFTER, up()

// Without [0], the probe jumps to label 1 and the version field stays unset, which the encoder
// takes as a reason to omit it. After the key, the optional elements are tried in order: a failed
// probe goes on to the next one, and the end of the run goes to label 7. For [1] followed by [3],
// [1] is stored, the probe for [2] fails and label 5 accepts [3]; [2] followed by [1] fails there.
// Label 7 is reached at the level of the body's children, so its one up() returns to the body.
constexpr std::uint32_t kCertificateDecode[] = {
    expect(kSequence), down(),
    expect(kSequence), storeWhole(kF, Z_CERT_INFO_TO_BE_SIGNED), down(),
    // [0] EXPLICIT version, optional
    probeContext(0), jumpIfNotZero(R(0), 1),
    down(), expect(kInteger), readInteger(R(0)), storeRegister0(kF, Z_CERT_INFO_VERSION), ZI_NOTHING_AFTER, up(), next(),
    label(1), expect(kInteger), storeContent(kF, Z_CERT_INFO_SERIAL), next(),
    expect(kSequence), storeWhole(kF, Z_CERT_INFO_INNER_SIGNATURE_ALG), next(),
    expect(kSequence), storeWhole(kF, Z_CERT_INFO_ISSUER), next(),
    // Validity
    expect(kSequence), down(),
    ZI_TIME(Z_CERT_INFO_NOT_BEFORE, 2), next(),
    ZI_TIME(Z_CERT_INFO_NOT_AFTER, 3), ZI_NOTHING_AFTER, up(), next(),
    expect(kSequence), storeWhole(kF, Z_CERT_INFO_SUBJECT), next(),
    ZI_PUBLIC_KEY_INFO,
    // [1] issuerUniqueID, [2] subjectUniqueID, [3] EXPLICIT extensions, each optional
    next(R(1)), jumpIfZero(R(1), 7),
    probeContextPrimitive(1), jumpIfNotZero(R(0), 4),
    storeContent(kF, Z_CERT_INFO_ISSUER_UID), next(R(1)), jumpIfZero(R(1), 7),
    label(4), probeContextPrimitive(2), jumpIfNotZero(R(0), 5),
    storeContent(kF, Z_CERT_INFO_SUBJECT_UID), next(R(1)), jumpIfZero(R(1), 7),
    label(5), expectContext(3), down(), expect(kSequence), storeWhole(kF, Z_CERT_INFO_EXTENSIONS), ZI_NOTHING_AFTER, up(),
    ZI_NOTHING_AFTER,
    label(7), up(), next(),
    ZI_SIGNATURE, 0};

// The version is a plain, required INTEGER here. After the key, either the body ends and label 1
// is taken, or the next element must be [0] and the last one. Only the content of [0] is stored:
// for A0 05 and five octets the field refers to those five, and kRequestInfoEncode puts the [0]
// header back. The signature algorithm, in contrast, is stored with its header, because
// putSignaturePart starts its span at that field's first octet.
constexpr std::uint32_t kRequestDecode[] = {
    expect(kSequence), down(),
    expect(kSequence), storeWhole(kF, Z_CERT_INFO_TO_BE_SIGNED), down(),
    expect(kInteger), readInteger(R(0)), storeRegister0(kF, Z_CERT_INFO_VERSION), next(),
    expect(kSequence), storeWhole(kF, Z_CERT_INFO_SUBJECT), next(),
    ZI_PUBLIC_KEY_INFO,
    // [0] attributes, optional
    next(R(1)), jumpIfZero(R(1), 1),
    expectContext(0), storeContent(kF, Z_CERT_INFO_ATTRIBUTES), ZI_NOTHING_AFTER,
    label(1), up(), next(),
    ZI_SIGNATURE, 0};

// Labels 29 and 30 differ by one up(): an empty holder (30 00) was never entered and goes straight
// to 30, while a holder with members leaves through 29. Members must come in the order [0], [1],
// [2], since whatever is left at label 12 has to be [2]. Digest parameters that are absent or NULL
// both leave their field unset. Each GeneralNames must hold exactly one directoryName, and both
// validity times must be GeneralizedTime. After the attributes, a BIT STRING is the issuer's
// unique id and a SEQUENCE the extensions.
constexpr std::uint32_t kAttributeCertDecode[] = {
    expect(kSequence), down(),
    expect(kSequence), storeWhole(kF, Z_CERT_INFO_TO_BE_SIGNED), down(),
    expect(kInteger), readInteger(R(0)), storeRegister0(kF, Z_CERT_INFO_VERSION), next(),
    // Holder: [0] baseCertificateID, [1] entityName, [2] objectDigestInfo, each optional
    expect(kSequence), down(R(1)), jumpIfZero(R(1), 30),
    probeContext(0), jumpIfNotZero(R(0), 11),
    down(), ZI_ONE_DIRECTORY_NAME(Z_CERT_INFO_HOLDER_ISSUER), next(),
    expect(kInteger), storeContent(kF, Z_CERT_INFO_HOLDER_SERIAL),
    next(R(1)), jumpIfZero(R(1), 10),
    expect(kBitString), storeContent(kF, Z_CERT_INFO_HOLDER_ISSUER_UID), ZI_NOTHING_AFTER,
    label(10), up(), next(R(1)), jumpIfZero(R(1), 29),
    label(11), probeContext(1), jumpIfNotZero(R(0), 12),
    down(), expectContext(4), down(), expect(kSequence), storeWhole(kF, Z_CERT_INFO_HOLDER_ENTITY), ZI_NOTHING_AFTER, up(),
    ZI_NOTHING_AFTER, up(), next(R(1)), jumpIfZero(R(1), 29),
    label(12), expectContext(2), down(),
    expect(kEnumerated), storeContent(kF, Z_CERT_INFO_DIGESTED_OBJECT_TYPE), next(),
    expect(kSequence), down(), expect(kOid), storeContent(kF, Z_CERT_INFO_DIGEST_OID),
    next(R(1)), jumpIfZero(R(1), 13),
    probe(kNull), jumpIfZero(R(0), 14), storeWhole(kF, Z_CERT_INFO_DIGEST_PARAMETERS),
    label(14), ZI_NOTHING_AFTER,
    label(13), up(), next(), expect(kBitString), storeContent(kF, Z_CERT_INFO_OBJECT_DIGEST), ZI_NOTHING_AFTER, up(),
    ZI_NOTHING_AFTER,
    label(29), up(),
    label(30), next(),
    // issuer [0] v2Form { GeneralNames }
    expectContext(0), down(), ZI_ONE_DIRECTORY_NAME(Z_CERT_INFO_ISSUER), ZI_NOTHING_AFTER, up(), next(),
    expect(kSequence), storeWhole(kF, Z_CERT_INFO_INNER_SIGNATURE_ALG), next(),
    expect(kInteger), storeContent(kF, Z_CERT_INFO_SERIAL), next(),
    expect(kSequence), down(),
    expect(kGeneralizedTime), storeContent(kF, Z_CERT_INFO_NOT_BEFORE), next(),
    expect(kGeneralizedTime), storeContent(kF, Z_CERT_INFO_NOT_AFTER), ZI_NOTHING_AFTER, up(), next(),
    expect(kSequence), storeWhole(kF, Z_CERT_INFO_ATTRIBUTES),
    // issuerUniqueID and extensions, each optional
    next(R(1)), jumpIfZero(R(1), 20),
    probe(kBitString), jumpIfNotZero(R(0), 19), storeContent(kF, Z_CERT_INFO_ISSUER_UID),
    next(R(1)), jumpIfZero(R(1), 20),
    label(19), expect(kSequence), storeWhole(kF, Z_CERT_INFO_EXTENSIONS), ZI_NOTHING_AFTER,
    label(20), up(), next(),
    ZI_SIGNATURE, 0};

// Register 3 holds the next attribute id, 4 the count.
constexpr std::uint32_t kAttributeListDecode[] = {
    expect(kSequence), load(R(3), kFirstAttribute), load(R(4), 0),
    down(R(1)), jumpIfZero(R(1), 2),
    label(1), expect(kSequence), storeWhole(kAttrs, R(3)), addRegisters(R(3), R(3), 1), addRegisters(R(4), R(4), 1),
    next(R(1)), jumpIfNotZero(R(1), 1),
    label(2), toRegister0(R(4)), storeRegister0(kAttrs, ZI_CERT_ATTRIBUTE_COUNT),
    0};

// ---- encoders ----

constexpr std::uint32_t kTbsCertificateEncode[] = {
    buildEmpty(kSequence), childMode(),
    itemExists(kF, Z_CERT_INFO_VERSION), jumpIfZero(R(0), 1),
    buildContext(0), childMode(), itemValue(kF, Z_CERT_INFO_VERSION), buildIntegerValue(R(0)), up(),
    label(1), buildFromItem(kInteger, kF, Z_CERT_INFO_SERIAL),
    buildAsIs(kF, Z_CERT_INFO_INNER_SIGNATURE_ALG),
    buildAsIs(kF, Z_CERT_INFO_ISSUER),
    buildEmpty(kSequence), childMode(),
    buildTakeItem(kF, Z_CERT_INFO_NOT_BEFORE), buildTakeItem(kF, Z_CERT_INFO_NOT_AFTER), up(),
    buildAsIs(kF, Z_CERT_INFO_SUBJECT),
    buildAsIs(kF, Z_CERT_INFO_PUBLIC_KEY_INFO),
    itemExists(kF, Z_CERT_INFO_ISSUER_UID), jumpIfZero(R(0), 2),
    buildFromItem(kBitString, kF, Z_CERT_INFO_ISSUER_UID), loadContextClass(R(1)), retagContextPrimitive(1, R(1)),
    label(2), itemExists(kF, Z_CERT_INFO_SUBJECT_UID), jumpIfZero(R(0), 3),
    buildFromItem(kBitString, kF, Z_CERT_INFO_SUBJECT_UID), loadContextClass(R(1)), retagContextPrimitive(2, R(1)),
    label(3), itemExists(kF, Z_CERT_INFO_EXTENSIONS), jumpIfZero(R(0), 4),
    buildContext(3), childMode(), buildAsIs(kF, Z_CERT_INFO_EXTENSIONS), up(),
    label(4), 0};

// Register 0 first carries the version from itemValue to buildIntegerValue and then the answer of
// itemExists, so each pair has to stay together. The version is read without an existence test,
// which makes it required; without attributes the whole [0] is left out. Each childMode() that
// received an element is closed by up() before a sibling follows, otherwise that sibling would
// land inside [0].
constexpr std::uint32_t kRequestInfoEncode[] = {
    buildEmpty(kSequence), childMode(),
    itemValue(kF, Z_CERT_INFO_VERSION), buildIntegerValue(R(0)),
    buildAsIs(kF, Z_CERT_INFO_SUBJECT),
    buildAsIs(kF, Z_CERT_INFO_PUBLIC_KEY_INFO),
    itemExists(kF, Z_CERT_INFO_ATTRIBUTES), jumpIfZero(R(0), 1),
    buildContext(0), childMode(), buildAsIs(kF, Z_CERT_INFO_ATTRIBUTES), up(),
    label(1), 0};

// GeneralNames { [4] { the Name of field `id` } }.
#define ZI_DIRECTORY_NAME_OUT(id) \
    buildEmpty(kSequence), childMode(), buildContext(4), childMode(), buildAsIs(kF, id), up(), up()

// Register 5 is 1 once the holder has a member.
constexpr std::uint32_t kAttributeCertInfoEncode[] = {
    buildEmpty(kSequence), childMode(),
    itemValue(kF, Z_CERT_INFO_VERSION), buildIntegerValue(R(0)),
    buildEmpty(kSequence), childMode(), load(R(5), 0),
    itemExists(kF, Z_CERT_INFO_HOLDER_ISSUER), jumpIfZero(R(0), 1),
    itemExists(kF, Z_CERT_INFO_HOLDER_SERIAL), jumpIfZero(R(0), 1),
    buildContext(0), childMode(), ZI_DIRECTORY_NAME_OUT(Z_CERT_INFO_HOLDER_ISSUER),
    buildFromItem(kInteger, kF, Z_CERT_INFO_HOLDER_SERIAL),
    itemExists(kF, Z_CERT_INFO_HOLDER_ISSUER_UID), jumpIfZero(R(0), 2),
    buildFromItem(kBitString, kF, Z_CERT_INFO_HOLDER_ISSUER_UID),
    label(2), up(), load(R(5), 1),
    label(1), itemExists(kF, Z_CERT_INFO_HOLDER_ENTITY), jumpIfZero(R(0), 3),
    buildContext(1), childMode(), buildContext(4), childMode(), buildAsIs(kF, Z_CERT_INFO_HOLDER_ENTITY), up(), up(),
    load(R(5), 1),
    label(3), itemExists(kF, Z_CERT_INFO_DIGESTED_OBJECT_TYPE), jumpIfZero(R(0), 5),
    itemExists(kF, Z_CERT_INFO_DIGEST_OID), jumpIfZero(R(0), 5),
    itemExists(kF, Z_CERT_INFO_OBJECT_DIGEST), jumpIfZero(R(0), 5),
    buildContext(2), childMode(),
    buildFromItem(kEnumerated, kF, Z_CERT_INFO_DIGESTED_OBJECT_TYPE),
    buildEmpty(kSequence), childMode(), buildFromItem(kOid, kF, Z_CERT_INFO_DIGEST_OID),
    itemExists(kF, Z_CERT_INFO_DIGEST_PARAMETERS), jumpIfZero(R(0), 4),
    buildAsIs(kF, Z_CERT_INFO_DIGEST_PARAMETERS),
    label(4), up(),
    buildFromItem(kBitString, kF, Z_CERT_INFO_OBJECT_DIGEST), up(), load(R(5), 1),
    // An empty holder still waits for its first member: go back to sibling mode instead.
    label(5), jumpIfNotZero(R(5), 6), siblingMode(), jump(7),
    label(6), up(),
    label(7), buildContext(0), childMode(), ZI_DIRECTORY_NAME_OUT(Z_CERT_INFO_ISSUER), up(),
    buildAsIs(kF, Z_CERT_INFO_INNER_SIGNATURE_ALG),
    buildFromItem(kInteger, kF, Z_CERT_INFO_SERIAL),
    buildEmpty(kSequence), childMode(),
    buildFromItem(kGeneralizedTime, kF, Z_CERT_INFO_NOT_BEFORE),
    buildFromItem(kGeneralizedTime, kF, Z_CERT_INFO_NOT_AFTER), up(),
    buildAsIs(kF, Z_CERT_INFO_ATTRIBUTES),
    itemExists(kF, Z_CERT_INFO_ISSUER_UID), jumpIfZero(R(0), 8),
    buildFromItem(kBitString, kF, Z_CERT_INFO_ISSUER_UID),
    label(8), itemExists(kF, Z_CERT_INFO_EXTENSIONS), jumpIfZero(R(0), 9),
    buildAsIs(kF, Z_CERT_INFO_EXTENSIONS),
    label(9), 0};

// Register 3 holds the next attribute id, 4 the attributes still to write.
constexpr std::uint32_t kAttributeListEncode[] = {
    buildEmpty(kSequence), childMode(), load(R(3), kFirstAttribute), load(R(4), 0),
    itemExists(kAttrs, ZI_CERT_ATTRIBUTE_COUNT), jumpIfZero(R(0), 1),
    itemValue(kAttrs, ZI_CERT_ATTRIBUTE_COUNT), addRegisters(R(4), R(0), 0),
    label(1), jumpIfNotPositive(R(4), 2),
    itemExists(kAttrs, R(3)), jumpIfZero(R(0), 2),
    buildAsIs(kAttrs, R(3)), addRegisters(R(3), R(3), 1), subtract(R(4), R(4), 1), jump(1),
    label(2), 0};

// The signature part already holds two elements, so the outer SEQUENCE ends up with three
// children. Both fields are copied octet for octet, which keeps the signed bytes as they were
// signed. With a body of 200 octets and a signature part of 80, the content is 280 octets, the
// header 30 82 01 18 and the total 284.
constexpr std::uint32_t kSignedEncode[] = {
    buildEmpty(kSequence), childMode(),
    buildAsIs(kF, Z_CERT_INFO_TO_BE_SIGNED), buildAsIs(kF, Z_CERT_INFO_SIGNATURE_PART),
    0};

// Two elements side by side, no frame of their own.
constexpr std::uint32_t kSignaturePartEncode[] = {
    buildAsIs(kF, Z_CERT_INFO_SIGNATURE_ALG),
    buildFromItem(kBitString, kSig, ZI_CERT_SIG_VALUE), prefixOctet(0),
    0};

#undef ZI_NOTHING_AFTER
#undef ZI_PUBLIC_KEY_INFO
#undef ZI_SIGNATURE
#undef ZI_TIME
#undef ZI_ONE_DIRECTORY_NAME
#undef ZI_DIRECTORY_NAME_OUT

}  // namespace

const std::uint32_t* zi_cert_program_tbs_certificate() { return kTbsCertificateEncode; }
const std::uint32_t* zi_cert_program_request_info() { return kRequestInfoEncode; }
// Copies the attributes field whole. A change to the separate attribute entries appears in the
// output only after the list program's result has been stored in that field.
const std::uint32_t* zi_cert_program_attribute_cert_info() { return kAttributeCertInfoEncode; }
// Writes until the count is used up or an id is missing, so the ids must have no gaps: with a
// count of 3 and the second id absent, one attribute is written. Without a count the SEQUENCE
// stays empty.
const std::uint32_t* zi_cert_program_attribute_list() { return kAttributeListEncode; }
// Puts back the zero octet for unused bits that decoding left out: a stored value A1 B2 becomes 03
// 03 00 A1 B2.
const std::uint32_t* zi_cert_program_signature_part() { return kSignaturePartEncode; }

// The generated functions have the ZiCertProgramDecoder signature, so zi_cert_decode_signed can
// take them as its callback. Stored fields point into `data`, which therefore has to outlive their
// use.
#define ZI_DECODER(name, program)                                                                          \
    int name(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length, std::uint32_t* consumed) { \
        return zi_cert_run_decode(program, tree, data, length, consumed);                               \
    }
#define ZI_ENCODER(name, program)                                                                       \
    int name(Z_NODE_TREE* tree, std::uint8_t* buffer, std::uint32_t* length, std::uint32_t capacity) { \
        return zi_cert_run_encode(program, tree, buffer, length, capacity);                          \
    }

// The first three expect the complete signed structure, while the list decoder starts on the
// attributes SEQUENCE alone and fills the kAttrs node.
ZI_DECODER(zi_cert_tmpl_decode_certificate, kCertificateDecode)
ZI_DECODER(zi_cert_tmpl_decode_request, kRequestDecode)
ZI_DECODER(zi_cert_tmpl_decode_attribute_cert, kAttributeCertDecode)
ZI_DECODER(zi_cert_tmpl_decode_attribute_list, kAttributeListDecode)

ZI_ENCODER(zi_cert_tmpl_encode_signed, kSignedEncode)
