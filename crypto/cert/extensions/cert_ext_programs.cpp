// The template programs of extension lists, authority key identifiers and signature
// AlgorithmIdentifiers. Decoders start on the outermost element; a mismatch ends them with
// Z_ERR_FAILED (label kFail) and a missing element with Z_ERR_NOT_FOUND. Registers: R0 takes
// tag probes and reads, R1 counts the moves a walk made (0 at the end of a run of elements);
// the others are named where a program uses them.

#include "cert_ext_programs.h"

#include "cert/cert_internal.h"
#include "cert/codec/cert_program_words.h"
#include "cert/codec/cert_tmpl.h"
#include "z_err.h"

namespace {

using namespace zi_tmpl;
using namespace zi_cert_words;

constexpr std::uint8_t kList = 108;
constexpr std::uint8_t kCount = 1;
constexpr std::uint8_t kFirstOid = 2;  // (108, 3i+2); the flag and the value follow it
constexpr std::uint8_t kAki = 98;
constexpr std::uint8_t kKeyIdentifier = 1;
constexpr std::uint8_t kCertIssuer = 2;
constexpr std::uint8_t kCertSerial = 3;
constexpr std::uint8_t kSigning = ZI_CERT_NODE_SIGNING;
constexpr std::uint8_t kSigningOid = ZI_CERT_SIGNING_OID;
constexpr std::uint32_t kFail = 90;

static_assert(ZI_CERT_NODE_SIGNING < 0x80 && ZI_CERT_SIGNING_OID < 0x80, "ids are immediates");
static_assert((Z_ERR_FAILED & 0xFF) < 0x80 && (Z_ERR_FAILED >> 8) < 0x80, "the failure code is two immediates");

// Ends a run of elements: anything after the current one is a mismatch.
#define ZI_NOTHING_AFTER next(R(1)), jumpIfNotZero(R(1), kFail)
#define ZI_END endWith(0), label(kFail), endWith(Z_ERR_FAILED)

// Register 3 holds extension i's OID id 3i+2, 4 the count, 5 the flag's or the value's id.
constexpr std::uint32_t kExtensionsDecode[] = {
    expect(kSequence), load(R(3), kFirstOid), load(R(4), 0),
    down(R(1)), jumpIfZero(R(1), 9),
    label(1), expect(kSequence), down(),
    expect(kOid), storeContent(kList, R(3)), next(),
    // critical BOOLEAN DEFAULT FALSE: one content byte; only a true one is kept
    probe(kBoolean), jumpIfNotZero(R(0), 3),
    readLength(R(0)), subtract(R(0), R(0), 1), jumpIfNotZero(R(0), kFail),
    readUnsigned(R(0)), jumpIfZero(R(0), 2),
    addRegisters(R(5), R(3), 1), storeContent(kList, R(5)),
    label(2), next(),
    label(3), expect(kOctetString), addRegisters(R(5), R(3), 2), storeContent(kList, R(5)), ZI_NOTHING_AFTER, up(),
    addRegisters(R(3), R(3), 3), addRegisters(R(4), R(4), 1),
    next(R(1)), jumpIfNotZero(R(1), 1),
    label(9), toRegister0(R(4)), storeRegister0(kList, kCount),
    ZI_END, 0};

// Register 3 holds extension i's OID id, 4 the extensions still to write, 5 the flag's or the
// value's id.
constexpr std::uint32_t kExtensionsEncode[] = {
    buildEmpty(kSequence), childMode(), load(R(3), kFirstOid),
    itemValue(kList, kCount), addRegisters(R(4), R(0), 0),
    label(1), jumpIfNotPositive(R(4), 9),
    buildEmpty(kSequence), childMode(), buildFromItem(kOid, kList, R(3)),
    addRegisters(R(5), R(3), 1), itemExists(kList, R(5)), jumpIfZero(R(0), 2), buildBoolean(1),
    label(2), addRegisters(R(5), R(3), 2), buildFromItem(kOctetString, kList, R(5)), up(),
    addRegisters(R(3), R(3), 3), subtract(R(4), R(4), 1), jump(1),
    label(9), 0};

// SEQUENCE { [0] keyIdentifier, [1] authorityCertIssuer, [2] authorityCertSerialNumber },
// each optional, in that order.
constexpr std::uint32_t kAuthorityKeyDecode[] = {
    expect(kSequence), down(R(1)), jumpIfZero(R(1), 9),
    probeContextPrimitive(0), jumpIfNotZero(R(0), 1),
    storeContent(kAki, kKeyIdentifier), next(R(1)), jumpIfZero(R(1), 9),
    label(1), probeContext(1), jumpIfNotZero(R(0), 2),
    storeContent(kAki, kCertIssuer), next(R(1)), jumpIfZero(R(1), 9),
    label(2), probeContextPrimitive(2), jumpIfNotZero(R(0), kFail),
    storeContent(kAki, kCertSerial), ZI_NOTHING_AFTER,
    label(9), ZI_END, 0};

// SEQUENCE { OID, parameters OPTIONAL }.
constexpr std::uint32_t kAlgorithmIdentifierDecode[] = {
    expect(kSequence), down(), expect(kOid), storeContent(kSigning, kSigningOid),
    next(R(1)), jumpIfZero(R(1), 9), ZI_NOTHING_AFTER,
    label(9), ZI_END, 0};

constexpr std::uint32_t kAlgorithmIdentifierNullEncode[] = {
    buildEmpty(kSequence), childMode(), buildFromItem(kOid, kSigning, kSigningOid), buildEmpty(kNull), 0};
constexpr std::uint32_t kAlgorithmIdentifierBareEncode[] = {
    buildEmpty(kSequence), childMode(), buildFromItem(kOid, kSigning, kSigningOid), 0};

#undef ZI_NOTHING_AFTER
#undef ZI_END

// The accessor operations the list decoder stores through.
constexpr std::int32_t kStoreContent = 66;
constexpr std::int32_t kStoreRegister0 = 67;
constexpr std::uint8_t kCriticalTrue = 0xFF;

bool isCriticalId(std::int32_t id) { return id >= kFirstOid + 1 && id % 3 == 0; }

// Stores list items as copies with tag 0: a critical flag as the one byte 0xFF whatever
// non-zero byte the BOOLEAN held, the count in the length field. Everything else is the
// engine's node accessor.
[[nodiscard]] int listAccessor(Z_TMPL_ENGINE* engine, std::int32_t operation, std::int32_t parentId, std::int32_t id,
                               void* user) {
    if (operation != kStoreContent && operation != kStoreRegister0) {
        return zi_tmpl_node_accessor(engine, operation, parentId, id, user);
    }
    auto* tree = static_cast<Z_NODE_TREE*>(user);
    // A tree that started empty only grows: no search for an item to replace.
    const std::int32_t replace = (engine->flags & ZI_TMPL_TREE_EMPTY) ? 0 : ZI_ITEM_REPLACE;
    if (operation == kStoreRegister0) return zi_node_tree_add(tree, parentId, id, 0, nullptr, engine->reg[0], replace);
    if (isCriticalId(id)) return zi_node_tree_add(tree, parentId, id, 0, &kCriticalTrue, 1, ZI_ITEM_COPY | replace);
    const Z_BER_ENTRY* at = zi_tmpl_current(engine);
    if (at == nullptr) return Z_ERR_FAILED;
    if (at->node.contentLength > INT32_MAX) return Z_ERR_BAD_LENGTH;
    return zi_node_tree_add(tree, parentId, id, 0, at->node.content, static_cast<std::int32_t>(at->node.contentLength),
                            ZI_ITEM_COPY | replace);
}

}  // namespace

int zi_cert_ext_decode_list(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                            std::uint32_t* consumed) {
    return zi_cert_run_decode_with(kExtensionsDecode, listAccessor, tree, data, length, consumed);
}

int zi_cert_ext_encode_list(Z_NODE_TREE* tree, std::uint8_t* buffer, std::uint32_t* length, std::uint32_t capacity) {
    return zi_cert_run_encode(kExtensionsEncode, tree, buffer, length, capacity);
}

int zi_cert_ext_decode_authority_key(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                     std::uint32_t* consumed) {
    return zi_cert_run_decode(kAuthorityKeyDecode, tree, data, length, consumed);
}

int zi_cert_alg_decode_identifier(Z_NODE_TREE* tree, const std::uint8_t* data, std::uint32_t length,
                                  std::uint32_t* consumed) {
    return zi_cert_run_decode(kAlgorithmIdentifierDecode, tree, data, length, consumed);
}

int zi_cert_alg_encode_identifier(Z_NODE_TREE* tree, bool withNull, Z_MEM* mem, std::uint8_t** out,
                                  std::uint32_t* length) {
    return zi_cert_run_encode_alloc(withNull ? kAlgorithmIdentifierNullEncode : kAlgorithmIdentifierBareEncode, tree,
                                    mem, out, length);
}

int zi_cert_alg_identifier_oid(Z_MEM* mem, const std::uint8_t* data, std::uint32_t length, const std::uint8_t** oid,
                               std::uint32_t* oidLength) {
    if (data == nullptr || oid == nullptr || oidLength == nullptr) return Z_ERR_NULL_ARG;
    ZiScopedTree scoped(mem);
    if (!scoped.ready()) return Z_ERR_ALLOC_FAILURE;
    if (zi_cert_alg_decode_identifier(scoped.get(), data, length, nullptr) != Z_OK) return Z_ERR_NOT_FOUND;
    Z_ITEM* found = nullptr;
    if (zi_node_tree_find(scoped.get(), kSigning, kSigningOid, nullptr, &found, 0) != 0 || found == nullptr) {
        return Z_ERR_NOT_FOUND;
    }
    // The item refers to `data`, which outlives the tree.
    *oid = found->data;
    *oidLength = static_cast<std::uint32_t>(found->length);
    return Z_OK;
}
