/*
 * Gives the certificate and revocation-list checks their common steps. A check asks the object for
 * an extension through Extension, opens a Walk over the loaded value and tests each Element's tag,
 * while Findings records what is wrong and turns it into the answer. Extension::make must come
 * before setOid or load, and Walk::open before any move of the cursor. Times follows the same
 * pattern: make, then the caller fills field(), then tagRight.
 */
#include "chk_common.h"

#include "cert/extensions/cert_ext.h"
#include "z_err.h"
#include "z_time.h"

#include <cstring>

namespace zi_chk {
namespace {

constexpr std::uint8_t kUniversal = 0x00;
constexpr std::uint8_t kContext = 0x80;
constexpr std::int32_t kUtcTime = 23;
constexpr std::int32_t kGeneralizedTime = 24;
constexpr char kTurnOf2050[] = "20500101000000Z";

}  // namespace

void Findings::add(std::uint32_t reason, std::int32_t line) {
    any_ = true;
    const int rc = recorder_(object_, library_, function_, reason, source_, line);
    // The first recorder failure is kept; later findings are still offered to the recorder.
    if (rc != 0 && recordFailure_ == 0) recordFailure_ = rc;
}

int Findings::result() const {
    // A failed recording outranks 10022, since the error list would then be incomplete.
    if (recordFailure_ != 0) return recordFailure_;
    return any_ ? Z_ERR_BAD_DATA : 0;
}

int Extension::make(Z_LIB_CTX* lib, Z_MEM* mem) { return Z_EXT_new(lib, mem, 0, extension_.out()); }

int Extension::setOid(const std::uint8_t* oid, std::uint32_t length) {
    Z_DATA bytes{length, const_cast<std::uint8_t*>(oid)};
    return Z_EXT_set_info(extension_.get(), ZI_EXT_INFO_OID, &bytes);
}

int Extension::load() {
    std::int32_t flag = 0;
    int rc = Z_EXT_get_info(extension_.get(), ZI_EXT_INFO_CRITICAL, &flag);
    if (rc == 0) rc = Z_EXT_get_info(extension_.get(), ZI_EXT_INFO_VALUE, &value);
    critical = flag != 0;
    return rc;
}

int Walk::open(Z_MEM* mem, const Z_DATA& value) {
    // An extension with no value bytes is an error here, not a finding.
    if (value.data == nullptr || value.length == 0) return Z_ERR_FAILED;
    int rc = zi_ber_cursor_new(mem, cursor_.out());
    if (rc != 0) return rc;
    std::uint32_t used = 0;
    return zi_ber_cursor_decode(cursor_.get(), value.length, value.data, &used);
}

int Walk::children(std::int32_t* count) { return zi_ber_cursor_child_count(cursor_.get(), count); }

bool Element::isContext(std::uint32_t n) const { return zi_ber_node_check_tag(&node.node, kContext, n) == 0; }

// The tag number is compared with itself, so the class alone decides.
bool Element::isContextClass() const { return zi_ber_node_check_tag(&node.node, kContext, node.node.tag) == 0; }

bool Element::isUniversal(std::uint32_t n) const { return zi_ber_node_check_tag(&node.node, kUniversal, n) == 0; }

bool Element::contentIs(const std::uint8_t* bytes, std::uint32_t length) const {
    return node.node.contentLength == length && (length == 0 || std::memcmp(node.node.content, bytes, length) == 0);
}

int onlyPointNames(Walk& walk, Findings& findings, std::uint32_t otherField, std::uint32_t otherClass) {
    // The outer pass steps over the points, the inner one over the fields of each.
    return walk.eachChild([&](std::int32_t) {
        return walk.eachChild([&](std::int32_t) {
            Element field;
            const int rc = walk.element(&field);
            if (rc != 0) return rc;
            if (!field.isContextClass())
                findings.add(otherClass, __LINE__);
            else if (!field.isContext(0))
                findings.add(otherField, __LINE__);
            return 0;
        });
    });
}

Times::~Times() {
    // The context goes last because both times were made from it.
    Z_TIME_free(field_);
    Z_TIME_free(turn_);
    static_cast<void>(Z_TIME_CTX_free(ctx_));
}

int Times::make(Z_LIB_CTX* lib, Z_MEM* mem) {
    int rc = Z_TIME_CTX_new(lib, mem, &ctx_);
    if (rc == 0) rc = Z_TIME_new(ctx_, mem, 0, &field_);
    if (rc == 0) rc = Z_TIME_new(ctx_, mem, 0, &turn_);
    if (rc == 0) {
        // sizeof counts the terminating null: 16 - 1 = 15 characters.
        rc = Z_TIME_from_string(turn_, Z_TIME_FORM_GENERALIZED, reinterpret_cast<const std::uint8_t*>(kTurnOf2050),
                                static_cast<std::int32_t>(sizeof kTurnOf2050 - 1));
    }
    return rc;
}

int Times::tagRight(std::int32_t tag, bool* right, bool* before2050) {
    if (tag != kUtcTime && tag != kGeneralizedTime) return Z_ERR_BAD_TYPE;
    std::int32_t order = 0;
    // The turn itself compares as 0, so 20500101000000Z asks for tag 24, while 20491231235959Z
    // asks for 23.
    const int rc = Z_TIME_compare(field_, turn_, &order);
    if (rc != 0) return rc;
    *before2050 = order < 0;
    *right = tag == (*before2050 ? kUtcTime : kGeneralizedTime);
    return 0;
}

}  // namespace zi_chk
