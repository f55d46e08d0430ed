// What the top-level stream keeps for an EnvelopedData read: the recipient-selection triple the
// reading filter asks for its recipient. By default it is the stream's own recipient record, made
// on the first of commands 154, 155 and 163: the stream's own copy of the private key and its own
// reference on the certificate, so that the caller may let go of its copies before the read, and
// an optional user callback that runs before the recipient is chosen. Command 191 puts a caller's
// own triple in its place.

#include "cms_stream_enveloped.h"

#include "pkix/cms/cms.h"
#include "pkix/cms/cms_enveloped.h"
#include "pkix/cms/cms_ktri.h"
#include "z_cert.h"
#include "z_err.h"
#include "z_pkey.h"

#include <new>

namespace {

constexpr std::int32_t kCommandRecipientKey = 154;
constexpr std::int32_t kCommandRecipientCertificate = 155;
constexpr std::int32_t kCommandSelection = 191;
constexpr std::int32_t kShareKey = 1;  // the recipient borrows the record's key

struct RecipientRecord {
    Z_MEM* mem = nullptr;
    Z_BIO* stream = nullptr;
    ZI_CMS_STREAM_USER_CALLBACK user{};
    Z_CERT* certificate = nullptr;
    Z_PKEY* key = nullptr;
};

// The user callback first (its failure stops the choice), then the recipient that matches the
// certificate, given the private key to unwrap the content key with.
[[nodiscard]] int selectRecipient(void* content, void* argument, void** recipient) {
    auto* record = static_cast<RecipientRecord*>(argument);
    if (record == nullptr || recipient == nullptr) return Z_ERR_NULL_ARG;
    *recipient = nullptr;
    if (record->user.function != nullptr) {
        const int rc = record->user.function(record->stream, content, ZI_CMS_ENVELOPED_DATA, record->user.argument);
        if (rc != 0) return rc;
    }
    if (record->key == nullptr || record->certificate == nullptr) return Z_ERR_NOT_FOUND;
    void* found = nullptr;
    int rc = zi_cms_find_item(content, record->certificate, &found);
    if (rc == 0 && found == nullptr) rc = Z_ERR_NOT_FOUND;
    if (rc == 0) rc = zi_cms_part_set_info(found, ZI_KTRI_PRIVATE_KEY, kShareKey, record->key);
    if (rc == 0) *recipient = found;
    return rc;
}

void releaseRecord(void* argument) {
    auto* record = static_cast<RecipientRecord*>(argument);
    if (record == nullptr) return;
    static_cast<void>(Z_CERT_free(record->certificate));
    static_cast<void>(Z_PKEY_free(record->key));
    delete record;
}

bool isEnveloped(void* content) {
    std::int32_t kind = 0;
    return content != nullptr && Z_CMS_get_info(content, ZI_ENV_INFO_KIND, &kind) == 0 &&
           (static_cast<std::uint32_t>(kind) & ZI_CMS_TYPE_MASK) == ZI_CMS_ENVELOPED_DATA;
}

}  // namespace

struct ZiCmsEnvelopedTop {
    ZI_CMS_RECIPIENT_SELECTION triple{};
    bool installed = false;             // a triple is in place
    RecipientRecord* record = nullptr;  // the stream's own record, when it is the triple
};

namespace {

void releaseTriple(ZiCmsEnvelopedTop* s) {
    if (s->installed && s->triple.release != nullptr) s->triple.release(s->triple.argument);
    s->triple = {};
    s->installed = false;
    s->record = nullptr;
}

ZiCmsEnvelopedTop* stateOf(ZEL::UniquePtr<ZiCmsEnvelopedTop>& state) {
    if (state == nullptr) state.reset(new (std::nothrow) ZiCmsEnvelopedTop);
    return state.get();
}

// The stream's own record, made and installed (in place of any other triple) on first use.
RecipientRecord* recordOf(Z_BIO* top, ZEL::UniquePtr<ZiCmsEnvelopedTop>& state) {
    ZiCmsEnvelopedTop* s = stateOf(state);
    if (s == nullptr) return nullptr;
    if (s->record != nullptr) return s->record;
    auto* record = new (std::nothrow) RecipientRecord;
    if (record == nullptr) return nullptr;
    record->mem = top->mem;
    record->stream = top;
    releaseTriple(s);
    s->triple = {releaseRecord, selectRecipient, record};
    s->installed = true;
    s->record = record;
    return record;
}

std::int64_t keepKey(Z_BIO* top, ZEL::UniquePtr<ZiCmsEnvelopedTop>& state, Z_PKEY* given) {
    if (given == nullptr) return 0;
    Z_PKEY* copy = nullptr;
    if (Z_PKEY_dup(given, top->mem, 0, &copy) != 0 || copy == nullptr) return 0;
    RecipientRecord* record = recordOf(top, state);
    if (record == nullptr) {
        static_cast<void>(Z_PKEY_free(copy));
        return 0;
    }
    static_cast<void>(Z_PKEY_free(record->key));
    record->key = copy;
    return 1;
}

std::int64_t keepCertificate(Z_BIO* top, ZEL::UniquePtr<ZiCmsEnvelopedTop>& state, Z_CERT* given) {
    if (given == nullptr) return 0;
    RecipientRecord* record = recordOf(top, state);
    if (record == nullptr || Z_CERT_reference(given) != 0) return 0;
    static_cast<void>(Z_CERT_free(record->certificate));
    record->certificate = given;
    return 1;
}

std::int64_t keepUserCallback(Z_BIO* top, ZEL::UniquePtr<ZiCmsEnvelopedTop>& state, const ZI_CMS_STREAM_USER_CALLBACK* given) {
    if (given == nullptr) return 0;
    RecipientRecord* record = recordOf(top, state);
    if (record == nullptr) return 0;
    record->user = *given;
    return 1;
}

// A caller's own triple replaces whatever was installed; null only removes it.
std::int64_t installTriple(ZEL::UniquePtr<ZiCmsEnvelopedTop>& state, const ZI_CMS_RECIPIENT_SELECTION* given) {
    ZiCmsEnvelopedTop* s = stateOf(state);
    if (s == nullptr) return 0;
    releaseTriple(s);
    if (given == nullptr) return 1;
    s->triple = *given;
    s->installed = true;
    return 1;
}

}  // namespace

bool zi_cms_stream_enveloped_top_ctrl(Z_BIO* top, void* content, ZEL::UniquePtr<ZiCmsEnvelopedTop>& state, std::int32_t command,
                                      std::int64_t number, void* argument, std::int64_t* answer) {
    static_cast<void>(number);
    if (top == nullptr || answer == nullptr) return false;
    if (!isEnveloped(content)) return false;
    switch (command) {
    case kCommandRecipientKey: *answer = keepKey(top, state, static_cast<Z_PKEY*>(argument)); break;
    case kCommandRecipientCertificate: *answer = keepCertificate(top, state, static_cast<Z_CERT*>(argument)); break;
    case ZI_CMS_STREAM_CTRL_USER_CALLBACK:
        *answer = keepUserCallback(top, state, static_cast<const ZI_CMS_STREAM_USER_CALLBACK*>(argument));
        break;
    case kCommandSelection:
        *answer = installTriple(state, static_cast<const ZI_CMS_RECIPIENT_SELECTION*>(argument));
        break;
    default: return false;
    }
    // A command that failed goes on down the chain, as every command the stream does not take.
    return *answer == 1;
}

int zi_cms_stream_enveloped_top_hand_over(ZiCmsEnvelopedTop* state, Z_BIO* filter) {
    if (state == nullptr || !state->installed) return 1;
    return Z_BIO_ctrl(filter, kCommandSelection, 0, &state->triple) != 0 ? 1 : 0;
}

void zi_cms_stream_enveloped_top_free(ZiCmsEnvelopedTop* state) {
    if (state == nullptr) return;
    releaseTriple(state);
    delete state;
}
