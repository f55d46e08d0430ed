// The SignedData programs of the stream filters. Encoding ("OP encode"): the header (version,
// digest algorithms, the encapsulated content type), the content as an indefinite constructed
// OCTET STRING of one segment per piece written, and after the content the certificates, CRLs
// and signer infos the object put into the node tree at its finish. Decoding ("OP decode"): the
// same parts read into the node tree the object's operations 111 and 112 take over, the content
// handed out as it arrives. Each part ends with the engine's part bit, so the filter knows where
// the header and the content end.

#include "cms_stream_signed.h"

#include "cms_stream_internal.h"

#include "asn1/tmpl_stream.h"
#include "asn1/tmpl_words.h"
#include "cert/codec/cert_program_words.h"
#include "pkix/cms/cms_codec.h"
#include "pkix/cms/signed_data.h"

namespace {

using namespace zi_tmpl;
using zi_cert_words::subtract;
using zi_cert_words::toRegister0;

constexpr std::uint32_t kIndefinite = kConstructed | 0x02;
constexpr std::uint8_t kNodes = ZI_CMS_NODES;

// Registers: 2 the node id, 3 the entries left, 4 scratch; register 0 takes the queries.
constexpr std::uint32_t kEncode[] = {
    word(0x32, 0, kSequence, kIndefinite),
    childMode(),
    itemValue(kNodes, ZI_SIGNED_NODE_VERSION),
    buildIntegerValue(R(0)),
    // digestAlgorithms: SEQUENCE { OID, NULL when the tree holds one } per entry.
    buildEmpty(kSet),
    itemValue(kNodes, ZI_SIGNED_NODE_DIGEST_COUNT),
    addRegisters(R(3), R(0), 0),
    jumpIfZero(R(3), 2),
    childMode(),
    load(R(2), ZI_SIGNED_NODE_DIGEST_FIRST),
    label(1),
    buildEmpty(kSequence),
    childMode(),
    buildFromItem(kOid, kNodes, R(2)),
    addRegisters(R(4), R(2), 1),
    itemExists(kNodes, R(4)),
    jumpIfZero(R(0), 3),
    buildEmpty(kNull),
    label(3),
    up(),
    addRegisters(R(2), R(2), 3),
    subtract(R(3), R(3), 1),
    jumpIfNotZero(R(3), 1),
    up(),
    label(2),
    // encapContentInfo { eContentType, [0] { OCTET STRING of the streamed pieces } }
    word(0x32, 0, kSequence, kIndefinite),
    childMode(),
    buildFromItem(kOid, kNodes, ZI_SIGNED_NODE_TYPE),
    word(0x36, 0, kIndefinite),
    childMode(),
    word(0x32, 0, kOctetString, kIndefinite),
    partDoneStop(),
    childMode(),
    word(0x32, 0, kOctetString, 0),
    word(0x3A),
    up(),
    up(),
    up(),
    partDoneStop(),
    // certificates [0] and crls [1], each present with at least one entry; the certificates'
    // run ends where the CRLs' nodes begin (register 3 the nodes left in it)
    load(R(2), ZI_SIGNED_NODE_CERT_FIRST),
    itemExists(kNodes, R(2)),
    jumpIfZero(R(0), 5),
    buildContext(0),
    childMode(),
    load(R(3), ZI_SIGNED_MAX_CERTS),
    label(4),
    buildAsIs(kNodes, R(2)),
    addRegisters(R(2), R(2), 1),
    subtract(R(3), R(3), 1),
    jumpIfZero(R(3), 10),
    itemExists(kNodes, R(2)),
    jumpIfNotZero(R(0), 4),
    label(10),
    up(),
    label(5),
    load(R(2), ZI_SIGNED_NODE_CRL_FIRST),
    itemExists(kNodes, R(2)),
    jumpIfZero(R(0), 7),
    buildContext(1),
    childMode(),
    label(6),
    buildAsIs(kNodes, R(2)),
    addRegisters(R(2), R(2), 1),
    itemExists(kNodes, R(2)),
    jumpIfNotZero(R(0), 6),
    up(),
    label(7),
    // signerInfos
    buildEmpty(kSet),
    itemValue(kNodes, ZI_SIGNED_NODE_SIGNER_COUNT),
    addRegisters(R(3), R(0), 0),
    jumpIfZero(R(3), 9),
    childMode(),
    load(R(2), ZI_SIGNED_NODE_SIGNER_FIRST),
    label(8),
    buildAsIs(kNodes, R(2)),
    addRegisters(R(2), R(2), 1),
    subtract(R(3), R(3), 1),
    jumpIfNotZero(R(3), 8),
    up(),
    label(9),
    0,
};

// The header's digest algorithms go to the tree member by member: the OID of each at 256 + 3i,
// an empty item at 257 + 3i for NULL parameters, their count. Registers: 1 moves made, 2 the node
// id, 4 scratch, 5 the entries counted.
constexpr std::uint32_t kDecode[] = {
    // The content of the encapsulated [0] comes out as it arrives: the octets of the OCTET STRING
    // in it, primitive or in pieces, or, for an element of another type (content the PKCS #7 way),
    // that element's contents octets.
    streamContent(2, kContextClass, 0, ZI_TMPL_STREAM_BY_TAG),
    expect(kSequence),
    down(),
    expect(kInteger),
    readInteger(R(0)),
    storeRegister0(kNodes, ZI_SIGNED_NODE_VERSION),
    next(),
    expect(kSet),
    load(R(2), ZI_SIGNED_NODE_DIGEST_FIRST),
    load(R(5), 0),
    down(R(1)),
    jumpIfZero(R(1), 2),
    label(1),
    expect(kSequence),
    down(),
    expect(kOid),
    storeContent(kNodes, R(2)),
    next(R(1)),
    jumpIfZero(R(1), 10),
    probe(kNull),
    jumpIfNotZero(R(0), 10),
    addRegisters(R(4), R(2), 1),
    storeContent(kNodes, R(4)),
    label(10),
    up(),
    addRegisters(R(2), R(2), 3),
    addRegisters(R(5), R(5), 1),
    next(R(1)),
    jumpIfNotZero(R(1), 1),
    up(),
    label(2),
    toRegister0(R(5)),
    storeRegister0(kNodes, ZI_SIGNED_NODE_DIGEST_COUNT),
    next(),
    // encapContentInfo: the type, and how the content of [0] comes out, end the header (node
    // (112, 26) marks a message with content, of 0 bytes too, and (112, 25) content that comes
    // as an element's contents); the content, when there is one, is handed out as it arrives and
    // ends the content part.
    expect(kSequence),
    down(),
    expect(kOid),
    storeContent(kNodes, ZI_SIGNED_NODE_TYPE),
    next(R(1)),
    jumpIfZero(R(1), 3),
    expectContext(0),
    load(R(0), 1),
    storeRegister0(kNodes, ZI_SIGNED_NODE_CONTENT_PRESENT),
    streamMode(),
    jumpIfZero(R(0), 14),
    storeRegister0(kNodes, ZI_SIGNED_NODE_NOT_OCTETS),
    label(14),
    partDoneStop(),
    word(0x40, 71, 0, 0),
    jump(15),
    label(3),
    partDoneStop(),  // a message without content: the header ends with the type
    label(15),
    partDoneStop(),
    up(),
    next(),
    // certificates [0] (each element whole, and their count: the object refuses more than
    // its nodes hold) and crls [1], each element whole, then the signer infos, each whole.
    probeContext(0),
    jumpIfNotZero(R(0), 5),
    load(R(2), ZI_SIGNED_NODE_CERT_FIRST),
    load(R(5), 0),
    down(R(1)),
    jumpIfZero(R(1), 4),
    label(11),
    storeWhole(kNodes, R(2)),
    addRegisters(R(2), R(2), 1),
    addRegisters(R(5), R(5), 1),
    next(R(1)),
    jumpIfNotZero(R(1), 11),
    up(),
    label(4),
    toRegister0(R(5)),
    storeRegister0(kNodes, ZI_SIGNED_NODE_CERT_COUNT),
    next(),
    label(5),
    probeContext(1),
    jumpIfNotZero(R(0), 7),
    load(R(2), ZI_SIGNED_NODE_CRL_FIRST),
    down(R(1)),
    jumpIfZero(R(1), 6),
    label(12),
    storeWhole(kNodes, R(2)),
    addRegisters(R(2), R(2), 1),
    next(R(1)),
    jumpIfNotZero(R(1), 12),
    up(),
    label(6),
    next(),
    label(7),
    expect(kSet),
    load(R(2), ZI_SIGNED_NODE_SIGNER_FIRST),
    load(R(5), 0),
    down(R(1)),
    jumpIfZero(R(1), 8),
    label(13),
    storeWhole(kNodes, R(2)),
    addRegisters(R(2), R(2), 1),
    addRegisters(R(5), R(5), 1),
    next(R(1)),
    jumpIfNotZero(R(1), 13),
    up(),
    label(8),
    toRegister0(R(5)),
    storeRegister0(kNodes, ZI_SIGNED_NODE_SIGNER_COUNT),
    0,
};

}  // namespace

const std::uint32_t* zi_cms_signed_data_enc_template() { return kEncode; }
const std::uint32_t* zi_cms_signed_data_dec_template() { return kDecode; }
