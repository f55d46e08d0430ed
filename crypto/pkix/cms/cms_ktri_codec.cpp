// KeyTransRecipientInfo ::= SEQUENCE { version, rid IssuerAndSerialNumber, keyEncryptionAlgorithm,
// encryptedKey } as a template program over group 116.

#include "cms_ktri.h"

#include "asn1/tmpl_engine.h"
#include "asn1/tmpl_words.h"

#include "z_err.h"

namespace {

using namespace zi_tmpl;

// The group number is narrowed to a byte for the template words. 116 fits; a group above 255 would
// lose its upper bits here.
constexpr std::uint8_t kK = ZI_KTRI_NODES;
// Both programs name the nodes by these ids, so a field stored by the decoder is found by the
// encoder. Change an id here and the list in the header has to follow.
constexpr std::uint8_t kVersion = 1, kIssuer = 2, kSerial = 3, kAlgorithm = 5, kEncryptedKey = 6;
constexpr std::uint32_t kFail = 90;

// R(1) is tested after the serial and after encryptedKey, the last fields of the inner and the
// outer sequence; a non-zero result jumps to label 90 and ends with Z_ERR_FAILED. The issuer is
// stored whole, header included, which is why the encoder can put it back as is, while the serial
// is stored as content and gets a new INTEGER header.
constexpr std::uint32_t kKtriDecode[] = {
    expect(kSequence), down(),
    expect(kInteger), readInteger(R(0)), storeRegister0(kK, kVersion), next(),
    expect(kSequence), down(),
    expect(kSequence), storeWhole(kK, kIssuer), next(),
    expect(kInteger), storeContent(kK, kSerial), next(R(1)), jumpIfNotZero(R(1), kFail), up(), next(),
    expect(kSequence), down(), expect(kOid), storeContent(kK, kAlgorithm), up(), next(),
    expect(kOctetString), storeContent(kK, kEncryptedKey),
    next(R(1)), jumpIfNotZero(R(1), kFail), endWith(0),
    label(kFail), endWith(Z_ERR_FAILED), 0};

// rsaEncryption takes NULL parameters.
constexpr std::uint32_t kKtriEncode[] = {
    buildEmpty(kSequence), childMode(),
    itemValue(kK, kVersion), buildIntegerValue(R(0)),
    buildEmpty(kSequence), childMode(), buildAsIs(kK, kIssuer), buildFromItem(kInteger, kK, kSerial), up(),
    buildEmpty(kSequence), childMode(), buildFromItem(kOid, kK, kAlgorithm), buildEmpty(kNull), up(),
    buildFromItem(kOctetString, kK, kEncryptedKey),
    0};

}  // namespace

int zi_cms_ktri_decode(Z_NODE_TREE* tree, const std::uint8_t* der, std::int32_t length, std::int32_t* consumed) {
    if (tree == nullptr || der == nullptr) return Z_ERR_NULL_ARG;
    return zi_asn1_decode(kKtriDecode, tree, der, length, consumed, tree->mem);
}

// A null buffer is allowed and passes capacity 0, whatever the caller gave as capacity; length is
// required in both cases.
int zi_cms_ktri_encode(Z_NODE_TREE* tree, std::uint8_t* buffer, std::int32_t capacity, std::int32_t* length) {
    if (tree == nullptr || length == nullptr) return Z_ERR_NULL_ARG;
    return zi_asn1_encode(kKtriEncode, tree, buffer, length, buffer != nullptr ? capacity : 0, tree->mem);
}
