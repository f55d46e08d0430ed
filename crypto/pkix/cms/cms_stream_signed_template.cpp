// The SignedData encoding program for "OP encode": the header (version, digest algorithms, the
// encapsulated content type), the content as an indefinite constructed OCTET STRING of one
// segment per piece written, and after the content the certificates, CRLs and signer infos the
// object put into the node tree at its finish. Each part ends with the engine's part bit, so the
// filter knows where the header and the content end.

#include "cms_stream_signed.h"

#include "asn1/tmpl_words.h"
#include "cms_codec.h"
#include "signed_data.h"

namespace {

using namespace zi_tmpl;

constexpr std::uint32_t kIndefinite = kConstructed | 0x02;
constexpr std::uint8_t kNodes = ZI_CMS_NODES;
constexpr std::uint32_t subtract(std::uint8_t target, std::uint8_t a, std::uint8_t b) {
    return word(0x81, target, a, b);
}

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
    // certificates [0] and crls [1], each present with at least one entry
    load(R(2), ZI_SIGNED_NODE_CERT_FIRST),
    itemExists(kNodes, R(2)),
    jumpIfZero(R(0), 5),
    buildContext(0),
    childMode(),
    label(4),
    buildAsIs(kNodes, R(2)),
    addRegisters(R(2), R(2), 1),
    itemExists(kNodes, R(2)),
    jumpIfNotZero(R(0), 4),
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

}  // namespace

const std::uint32_t* zi_cms_signed_data_enc_template() { return kEncode; }
