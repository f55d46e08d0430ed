// EnvelopedData ::= SEQUENCE { version, originatorInfo [0] OPTIONAL, recipientInfos SET OF,
// encryptedContentInfo SEQUENCE { contentType, contentEncryptionAlgorithm, encryptedContent [0]
// IMPLICIT OPTIONAL }, unprotectedAttrs [1] OPTIONAL } as template programs over group 112.

#include "cms_enveloped.h"

#include "asn1/tmpl_words.h"
#include "cert/codec/cert_program_words.h"
#include "cms_codec.h"

#include "z_err.h"

namespace {

using namespace zi_tmpl;
using zi_cert_words::loadContextClass;
using zi_cert_words::probeContextPrimitive;
using zi_cert_words::retagContextPrimitive;
using zi_cert_words::siblingMode;
using zi_cert_words::toRegister0;

// Two zero-terminated template programs translate between an EnvelopedData and the numbered nodes
// of group 112. The decoder fills the nodes and the encoder builds the structure from them, so
// both must agree on what each node holds. The recipient count (node 40) and constructed encrypted
// content (node 57) are stored by the decoder but not read by the encoder.
constexpr std::uint8_t kC = ZI_CMS_NODES;
constexpr std::uint32_t kFail = 90;

// Register 4 is the node for the next recipient and register 5 the number stored: two recipients
// fill nodes 512 and 513 and put 2 in node 40. An empty set jumps past both the loop and its up().
// Absent encrypted content still ends with 0.
constexpr std::uint32_t kDecode[] = {
    expect(kSequence), down(),
    expect(kInteger), readInteger(R(0)), storeRegister0(kC, ZI_ENV_NODE_VERSION), next(),
    probeContext(0), jumpIfNotZero(R(0), 1), next(),  // originatorInfo is not kept
    label(1), expect(kSet), load(R(4), ZI_ENV_NODE_FIRST_RECIPIENT), load(R(5), 0),
    down(R(1)), jumpIfZero(R(1), 3),
    label(2), storeWhole(kC, R(4)), addRegisters(R(4), R(4), 1), addRegisters(R(5), R(5), 1),
    next(R(1)), jumpIfNotZero(R(1), 2), up(),
    label(3), toRegister0(R(5)), storeRegister0(kC, ZI_ENV_NODE_COUNT), next(),
    expect(kSequence), down(),
    expect(kOid), storeContent(kC, ZI_CMS_NODE_TYPE), next(),
    expect(kSequence), down(), expect(kOid), storeContent(kC, ZI_ENV_NODE_ALGORITHM),
    next(R(1)), jumpIfZero(R(1), 4), storeWhole(kC, ZI_ENV_NODE_PARAMS),
    label(4), up(), next(R(1)), jumpIfZero(R(1), 6),
    probeContextPrimitive(0), jumpIfNotZero(R(0), 5), storeContent(kC, ZI_ENV_NODE_ENCRYPTED), jump(6),
    label(5), probeContext(0), jumpIfNotZero(R(0), kFail), storeWhole(kC, ZI_ENV_NODE_ENCRYPTED_PARTS),
    label(6), endWith(0),
    label(kFail), endWith(Z_ERR_FAILED), 0};

// Recipients are taken from node 512 up to the first missing node, so they must be stored without
// gaps. Register 6 records whether one was built; if none was, no child level was entered and
// siblingMode() takes the place of up().
constexpr std::uint32_t kEncode[] = {
    buildEmpty(kSequence), childMode(),
    itemValue(kC, ZI_ENV_NODE_VERSION), buildIntegerValue(R(0)),
    buildEmpty(kSet), childMode(), load(R(4), ZI_ENV_NODE_FIRST_RECIPIENT), load(R(6), 0),
    label(1), itemExists(kC, R(4)), jumpIfZero(R(0), 2),
    buildAsIs(kC, R(4)), load(R(6), 1), addRegisters(R(4), R(4), 1), jump(1),
    label(2), jumpIfNotZero(R(6), 3), siblingMode(), jump(4),
    label(3), up(),
    label(4), buildEmpty(kSequence), childMode(), buildFromItem(kOid, kC, ZI_CMS_NODE_TYPE),
    buildEmpty(kSequence), childMode(), buildFromItem(kOid, kC, ZI_ENV_NODE_ALGORITHM),
    itemExists(kC, ZI_ENV_NODE_PARAMS), jumpIfZero(R(0), 5), buildAsIs(kC, ZI_ENV_NODE_PARAMS),
    label(5), up(),
    itemExists(kC, ZI_ENV_NODE_ENCRYPTED), jumpIfZero(R(0), 6),
    buildFromItem(kOctetString, kC, ZI_ENV_NODE_ENCRYPTED), loadContextClass(R(1)), retagContextPrimitive(0, R(1)),
    label(6), 0};

}  // namespace

const std::uint32_t* zi_cms_env_data_dec_template() { return kDecode; }
const std::uint32_t* zi_cms_env_data_enc_template() { return kEncode; }
// Shares its table with the encoder above, so an edit to kEncode changes both.
const std::uint32_t* zi_cms_template_12() { return kEncode; }
