#pragma once

// What the top-level CMS stream keeps for a SignedData read: the verification record that
// commands 144, 145 and 163 fill and that the signed-data reader receives with command 192, and
// the commands themselves (144, 145, 163, 164, 165), which the top-level stream hands to
// zi_cms_stream_signed_top_ctrl when its content object is SignedData.

#include "cms_stream.h"

#include <cstdint>

#include "ZEL/Scoped.h"

// The caller's hook, run before the signers are checked: (top-level stream, calling stream,
// content-type bit 2, argument). Non-zero fails the read with that status.
using ZI_CMS_STREAM_USER_FN = int (*)(Z_BIO* top, Z_BIO* calling, std::int32_t contentType, void* argument);

// Command 163's data when the content is SignedData (the EnvelopedData hook is handed the
// content object instead of the calling stream).
struct ZI_CMS_STREAM_VERIFY_HOOK {
    ZI_CMS_STREAM_USER_FN function;
    void* argument;
};

// What the selection function works from.
struct ZI_CMS_STREAM_VERIFY_STATE {
    Z_BIO* stream;  // the top-level stream, once command 163 named the hook
    ZI_CMS_STREAM_USER_FN callback;
    void* argument;
    Z_CERT_STORE* trusted;
    Z_VERIFY_PARAMS* params;
};

// Hands the reader the trusted certificates and validation parameters: 0, the hook's failure
// (both outputs null), 10017 without a record, 10008 without parameters.
using ZI_CMS_STREAM_SELECT_FN = int (*)(Z_BIO* calling, ZI_CMS_STREAM_VERIFY_STATE* record, Z_CERT_STORE** trusted,
                                        Z_VERIFY_PARAMS** params);

struct ZI_CMS_STREAM_VERIFY_RECORD {
    ZI_CMS_STREAM_SELECT_FN select;
    ZI_CMS_STREAM_VERIFY_STATE state;
};

// The selection function every record made here carries.
[[nodiscard]] int zi_cms_stream_select_verification(Z_BIO* calling, ZI_CMS_STREAM_VERIFY_STATE* record,
                                                    Z_CERT_STORE** trusted, Z_VERIFY_PARAMS** params);

// The SignedData commands of a top-level stream `top`. `record` is the stream's verification
// record (made here on first use, null before; freed with zi_cms_stream_verify_record_free) and
// `flagWord` the word it hands to the filters it builds: 164 and 165 change it, so they reach a
// chain built after them only. True when `command` was one of them, with its answer in `result`
// (1, or 0 for missing data or memory).
bool zi_cms_stream_signed_top_ctrl(Z_BIO* top, ZEL::UniquePtr<ZI_CMS_STREAM_VERIFY_RECORD>& record, std::int32_t* flagWord,
                                   std::int32_t command, std::int64_t number, void* argument, std::int64_t* result);
void zi_cms_stream_verify_record_free(ZI_CMS_STREAM_VERIFY_RECORD* record);
ZEL_DELETER(ZI_CMS_STREAM_VERIFY_RECORD, zi_cms_stream_verify_record_free);

// The commands (besides 144, 145, 164 and 165 of cms_stream.h).
enum : std::int32_t {
    ZI_CMS_STREAM_CTRL_VERIFY_HOOK = 163,
};

// The reader's check at the end of a message: the record's selection function, then the signers
// (zi_cms_stream_verify_signers). 10017 without a record.
[[nodiscard]] int zi_cms_stream_verify_with_record(Z_BIO* calling, void* content,
                                                   const ZI_CMS_STREAM_VERIFY_RECORD* record);

// The SignedData encoding program the signed-data writer gives its "OP encode" filter (command
// 148), over the node tree of the object's operations 109 and 110 (group 112).
const std::uint32_t* zi_cms_signed_data_enc_template();
// The SignedData decoding program the signed-data reader gives its "OP decode" filter: the header
// into the node tree (operation 111), the content handed out, the certificates, CRLs and signer
// infos into the tree (operation 112).
const std::uint32_t* zi_cms_signed_data_dec_template();
