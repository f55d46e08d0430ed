// The SignedData commands of the top-level CMS stream and its verification record: the trusted
// certificates (144), the validation parameters (145), the caller's hook (163), and the two bits
// of the flag word the filters get (164: digests to the content object, 165: verification).

#include "cms_stream_signed.h"

#include "pkix/cms/cms.h"
#include "z_err.h"

#include <new>

namespace {

// Gathers what a SignedData read needs for verifying signers and uses it when the signers are
// checked. The store, parameters and hook commands fill one record, made on first use, so they may
// come in any order and a later one replaces only its own part. Verification then asks the
// record's select function, which runs the hook before handing out the store and parameters. The
// two switch commands change only the flag word and need no record.
ZI_CMS_STREAM_VERIFY_RECORD* recordOf(ZEL::UniquePtr<ZI_CMS_STREAM_VERIFY_RECORD>& record) {
    if (record == nullptr) {
        record.reset(new (std::nothrow) ZI_CMS_STREAM_VERIFY_RECORD{zi_cms_stream_select_verification, {}});
    }
    return record.get();
}

// Bit `bit` of the flag word is set by an argument of 0 and cleared by any other.
void setWhenZero(std::int32_t* flagWord, std::int32_t bit, std::int64_t number) {
    *flagWord = number != 0 ? *flagWord & ~bit : *flagWord | bit;
}

}  // namespace

int zi_cms_stream_select_verification(Z_BIO* calling, ZI_CMS_STREAM_VERIFY_STATE* record, Z_CERT_STORE** trusted,
                                      Z_VERIFY_PARAMS** params) {
    if (trusted == nullptr || params == nullptr) return Z_ERR_NULL_ARG;
    *trusted = nullptr;
    *params = nullptr;
    if (record == nullptr) return Z_ERR_NULL_ARG;
    // The hook runs while both outputs are still null, so its nonzero code ends the selection with
    // nothing handed out.
    if (record->callback != nullptr) {
        const int rc =
            record->callback(record->stream, calling, static_cast<std::int32_t>(ZI_CMS_SIGNED_DATA), record->argument);
        if (rc != 0) return rc;
    }
    // Only the parameters are required here. The store goes out as it stands, null if none was
    // set.
    if (record->params == nullptr) return Z_ERR_NOT_FOUND;
    *trusted = record->trusted;
    *params = record->params;
    return 0;
}

bool zi_cms_stream_signed_top_ctrl(Z_BIO* top, ZEL::UniquePtr<ZI_CMS_STREAM_VERIFY_RECORD>& record, std::int32_t* flagWord,
                                   std::int32_t command, std::int64_t number, void* argument, std::int64_t* result) {
    switch (command) {
    case ZI_CMS_STREAM_CTRL_TRUSTED:
    case ZI_CMS_STREAM_CTRL_PARAMS:
    case ZI_CMS_STREAM_CTRL_VERIFY_HOOK: {
        *result = 0;
        // Returning true with a result of 0 marks the command as known but failed; the top
        // stream's control accepts only a result of 1 and otherwise sends the command on down.
        if (argument == nullptr || recordOf(record) == nullptr) return true;
        ZI_CMS_STREAM_VERIFY_STATE& state = record->state;
        if (command == ZI_CMS_STREAM_CTRL_TRUSTED) {
            // The pointer is stored as given and no reference is taken, so the caller's store must
            // outlive the verification. The same holds for the parameters below.
            state.trusted = static_cast<Z_CERT_STORE*>(argument);
        } else if (command == ZI_CMS_STREAM_CTRL_PARAMS) {
            state.params = static_cast<Z_VERIFY_PARAMS*>(argument);
        } else {
            const auto* hook = static_cast<const ZI_CMS_STREAM_VERIFY_HOOK*>(argument);
            state.stream = top;
            state.callback = hook->function;
            state.argument = hook->argument;
        }
        *result = 1;
        return true;
    }
    case ZI_CMS_STREAM_CTRL_NO_DIGESTS_TO_OBJECT:
        setWhenZero(flagWord, ZI_CMS_STREAM_NO_DIGESTS_TO_OBJECT, number);
        *result = 1;
        return true;
    case ZI_CMS_STREAM_CTRL_VERIFY:
        setWhenZero(flagWord, ZI_CMS_STREAM_SKIP_VERIFY, number);
        *result = 1;
        return true;
    default: return false;
    }
}

void zi_cms_stream_verify_record_free(ZI_CMS_STREAM_VERIFY_RECORD* record) { delete record; }

int zi_cms_stream_verify_with_record(Z_BIO* calling, void* content, const ZI_CMS_STREAM_VERIFY_RECORD* record) {
    if (record == nullptr || record->select == nullptr) return Z_ERR_NULL_ARG;
    // The record is const but the select function takes a mutable state, so it works on a copy.
    ZI_CMS_STREAM_VERIFY_STATE state = record->state;
    Z_CERT_STORE* trusted = nullptr;
    Z_VERIFY_PARAMS* params = nullptr;
    const int rc = record->select(calling, &state, &trusted, &params);
    if (rc != 0) return rc;
    const ZI_CMS_STREAM_VERIFY chosen{trusted, params};
    return zi_cms_stream_verify_signers(content, &chosen);
}
