// The CMS stream methods as resource items of type 3100: the top-level stream (subtype 534) and
// the eight filters (subtype 535), told apart by their selection flags (0x10000000 reading,
// 0x20000000 writing, plus the content-type bit; 0x400 and 0x800 the ContentInfo reader and
// writer). Request 1 gives the method, request 2 the printer of the stream's state names.

#include "cms_stream.h"

#include "pkix/cms/cms.h"
#include "dispatch/providers.h"
#include "streams/bio_filters.h"
#include "z_err.h"

namespace {

// Pairs lookup keys with stream methods. Each row of the item table carries a subtype, selection
// flags and a pointer to a record, which holds a method getter and a state-name printer. Once a
// row is chosen, its get function casts that pointer back to the record and answers the request
// from it. The tables are constant, so requests share no changing state and can come in any order.
struct StreamRecord {
    const Z_BIO_METHOD* (*method)();
    ZiBioStateNameFn printer;
};

// A ZiBioStateNameFn has no parameter for the state set, so each wrapper fixes one.
int printTop(std::int32_t code, std::int32_t size, char* buffer) {
    return zi_cms_stream_state_name(ZiCmsStateSet::Top, code, size, buffer);
}
int printData(std::int32_t code, std::int32_t size, char* buffer) {
    return zi_cms_stream_state_name(ZiCmsStateSet::Data, code, size, buffer);
}
int printSigned(std::int32_t code, std::int32_t size, char* buffer) {
    return zi_cms_stream_state_name(ZiCmsStateSet::Signed, code, size, buffer);
}

// The request decides what `out` must point to: a method pointer for ZI_RES_REQ_DATA, a
// ZiBioStateNameFn for ZI_RES_REQ_EXTRA. Any other request leaves it unwritten.
[[nodiscard]] int streamItemGet(const Z_RES_ITEM* item, std::int32_t request, void* out) {
    if (item == nullptr || out == nullptr) return Z_ERR_NULL_ARG;
    const auto* record = static_cast<const StreamRecord*>(item->data);
    switch (request) {
    case ZI_RES_REQ_DATA: *static_cast<const Z_BIO_METHOD**>(out) = record->method(); return 0;
    case ZI_RES_REQ_EXTRA: *static_cast<ZiBioStateNameFn*>(out) = record->printer; return 0;
    default: return Z_ERR_NOT_SUPPORTED;
    }
}

const StreamRecord kTop = {zi_cms_stream_top_method, printTop};
const StreamRecord kContentRead = {zi_cms_content_read_method, printData};
const StreamRecord kContentWrite = {zi_cms_content_write_method, printData};
const StreamRecord kDataRead = {zi_cms_data_read_method, printData};
const StreamRecord kDataWrite = {zi_cms_data_write_method, printData};
const StreamRecord kSignedRead = {zi_cms_signed_read_method, printSigned};
const StreamRecord kSignedWrite = {zi_cms_signed_write_method, printSigned};
// The enveloped filters report their states through the Signed set, so they need no printer of
// their own.
const StreamRecord kEnvelopedRead = {zi_cms_enveloped_read_method, printSigned};
const StreamRecord kEnvelopedWrite = {zi_cms_enveloped_write_method, printSigned};

// `record` lands in the item's untyped data field; streamItemGet casts it back unchecked, so it
// must be a StreamRecord.
constexpr Z_RES_ITEM item(std::int32_t subtype, std::uint32_t flags, const StreamRecord* record) {
    return {ZI_RES_BIO_METHOD, subtype, flags, &ZI_PROVIDER_DEFAULT, streamItemGet, nullptr, record};
}

// The top-level stream serves Data, SignedData, EnvelopedData and the 0x80 type.
constexpr std::uint32_t kTopFlags = ZI_CMS_STREAM_TOP_FLAGS;
constexpr std::uint32_t kContentReadFlags = ZI_CMS_STREAM_CONTENT_INFO_READING;
constexpr std::uint32_t kContentWriteFlags = ZI_CMS_STREAM_CONTENT_INFO_WRITING;

// A filter's flags here must match those it passes at set-up: the signed writer gives WRITING |
// SIGNED_DATA, and command 152 finds its printer by them.
const Z_RES_ITEM kItems[] = {
    item(ZI_CMS_STREAM_TYPE_TOP, kTopFlags, &kTop),
    item(ZI_CMS_STREAM_TYPE_FILTER, kContentReadFlags, &kContentRead),
    item(ZI_CMS_STREAM_TYPE_FILTER, kContentWriteFlags, &kContentWrite),
    item(ZI_CMS_STREAM_TYPE_FILTER, ZI_CMS_STREAM_READING | ZI_CMS_DATA, &kDataRead),
    item(ZI_CMS_STREAM_TYPE_FILTER, ZI_CMS_STREAM_WRITING | ZI_CMS_DATA, &kDataWrite),
    item(ZI_CMS_STREAM_TYPE_FILTER, ZI_CMS_STREAM_READING | ZI_CMS_SIGNED_DATA, &kSignedRead),
    item(ZI_CMS_STREAM_TYPE_FILTER, ZI_CMS_STREAM_WRITING | ZI_CMS_SIGNED_DATA, &kSignedWrite),
    item(ZI_CMS_STREAM_TYPE_FILTER, ZI_CMS_STREAM_READING | ZI_CMS_ENVELOPED_DATA, &kEnvelopedRead),
    item(ZI_CMS_STREAM_TYPE_FILTER, ZI_CMS_STREAM_WRITING | ZI_CMS_ENVELOPED_DATA, &kEnvelopedWrite),
};
// A new row in kItems also needs its address here, before the closing null.
const Z_RES_ITEM* const kList[] = {&kItems[0], &kItems[1], &kItems[2], &kItems[3], &kItems[4],
                                   &kItems[5], &kItems[6], &kItems[7], &kItems[8], nullptr};

}  // namespace

Z_RES_LIST zi_cms_stream_items() { return kList; }
