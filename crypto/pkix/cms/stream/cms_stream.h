#pragma once

// Streaming CMS: the top-level stream "cms bio", which a caller puts in front of its data stream,
// and the filters it builds, one per content type and direction. The writers turn what is written
// through them into a BER message with indefinite lengths whose content goes out in OCTET STRING
// pieces of a fixed size; the readers take a BER message from the stream below, a byte at a time
// if that is how it comes, and hand out its content. Neither side holds the content in memory.
//
// Every filter moves through numbered states, reports each operation to an optional event
// callback (command 149) before and after it runs, and names a state code on command 152.

#include "dispatch/res_item.h"
#include "streams/bio_filters.h"

#include <cstdint>

struct Z_LIB_CTX;
struct Z_CERT_STORE;
struct Z_VERIFY_PARAMS;

// States (the stream's num field).
enum : std::int32_t {
    ZI_CMS_STREAM_INIT = 0,
    ZI_CMS_STREAM_READ_HEADER = 8,
    ZI_CMS_STREAM_READ = 9,
    ZI_CMS_STREAM_READ_TRAILER = 10,
    ZI_CMS_STREAM_READ_COLLECT = 11,  // signed reader waiting for the caller's detached content
    ZI_CMS_STREAM_READ_DONE = 14,
    ZI_CMS_STREAM_WRITE_HEADER = 16,
    ZI_CMS_STREAM_WRITE = 17,
    ZI_CMS_STREAM_WRITE_TRAILER = 18,
    ZI_CMS_STREAM_WRITE_DONE = 21,
};

// Commands of the CMS streams (besides 149, 150 and 152 of bio_filters.h).
enum : std::int32_t {
    ZI_CMS_STREAM_CTRL_DRAIN = 11,
    ZI_CMS_STREAM_CTRL_BUFFER_SIZE = 117,
    ZI_CMS_STREAM_CTRL_TRUSTED = 144,
    ZI_CMS_STREAM_CTRL_PARAMS = 145,
    ZI_CMS_STREAM_CTRL_FINISH = 151,
    ZI_CMS_STREAM_CTRL_CONTENT_INFO = 161,
    ZI_CMS_STREAM_CTRL_CONTENT_TYPE = 162,
    ZI_CMS_STREAM_CTRL_NO_DIGESTS_TO_OBJECT = 164,
    ZI_CMS_STREAM_CTRL_VERIFY = 165,
    ZI_CMS_STREAM_CTRL_RECIPIENT_KEY = 154,
    ZI_CMS_STREAM_CTRL_RECIPIENT_CERT = 155,
    ZI_CMS_STREAM_CTRL_RECIPIENTS = 191,
    ZI_CMS_STREAM_CTRL_VERIFY_RECORD = 192,
    ZI_CMS_STREAM_CTRL_SET_TREE = 146,           // the filter's node tree becomes the data
    ZI_CMS_STREAM_CTRL_CONTENT_ALGORITHM = 156,  // top-level: the content-encryption algorithm
};

// The data of command 200 of every filter: the content object and the node tree the filter,
// its DER coding filter and the filters it builds share.
struct Z_NODE_TREE;
struct ZI_CMS_STREAM_SETUP {
    void* content;
    Z_NODE_TREE* tree;
};

// What a signed-data reader checks its signers against: the trusted certificates and the
// path-validation parameters its verification record's selection function hands it.
struct ZI_CMS_STREAM_VERIFY {
    Z_CERT_STORE* trusted;
    Z_VERIFY_PARAMS* params;
};

// Bits of the flag word the top-level stream hands to every filter it makes.
inline constexpr std::int32_t ZI_CMS_STREAM_NO_DIGESTS_TO_OBJECT = 0x100;
inline constexpr std::int32_t ZI_CMS_STREAM_SKIP_VERIFY = 0x200;

// The filters' methods (stream type 535) and the top-level stream's (534).
inline constexpr std::int32_t ZI_CMS_STREAM_TYPE_TOP = 534;
inline constexpr std::int32_t ZI_CMS_STREAM_TYPE_FILTER = 535;
const Z_BIO_METHOD* zi_cms_stream_top_method();
const Z_BIO_METHOD* zi_cms_content_write_method();
const Z_BIO_METHOD* zi_cms_content_read_method();
const Z_BIO_METHOD* zi_cms_data_write_method();
const Z_BIO_METHOD* zi_cms_data_read_method();
const Z_BIO_METHOD* zi_cms_enveloped_write_method();
const Z_BIO_METHOD* zi_cms_enveloped_read_method();
const Z_BIO_METHOD* zi_cms_signed_write_method();
const Z_BIO_METHOD* zi_cms_signed_read_method();

// The nine methods as resource items of type 3100 (selection flags: the content-type bit with
// one of these, or 0x400 and 0x800 for the ContentInfo reader and writer), ended by a null entry.
inline constexpr std::uint32_t ZI_CMS_STREAM_READING = 0x10000000;
inline constexpr std::uint32_t ZI_CMS_STREAM_WRITING = 0x20000000;
inline constexpr std::uint32_t ZI_CMS_STREAM_CONTENT_INFO_READING = 0x400;
inline constexpr std::uint32_t ZI_CMS_STREAM_CONTENT_INFO_WRITING = 0x800;
// The top-level stream's item carries the content-type bits it serves.
inline constexpr std::uint32_t ZI_CMS_STREAM_TOP_FLAGS = 0x30000087;
Z_RES_LIST zi_cms_stream_items();

// The signed-data reader's decision over a decoded SignedData whose digests are set: it succeeds
// only when at least one signer's certificate path and signature both verify. 0, 10017 without a
// record, 10001 when no signer verifies (no signers included).
[[nodiscard]] int zi_cms_stream_verify_signers(void* content, const ZI_CMS_STREAM_VERIFY* record);

// Names a state code: the state's name, then " (read)", " (write)" or " (ctrl)" for codes 32-63,
// 64-95 and 128-159. The text is cut to size - 1 characters and ends in a zero; 1 only when a
// suffix was written and the whole text fit. `set` is the printer of one family of streams.
enum class ZiCmsStateSet { Top, Data, Signed };
int zi_cms_stream_state_name(ZiCmsStateSet set, std::int32_t code, std::int32_t size, char* buffer);

// A top-level stream over `content` (a CMS content object, one reference taken), with the flag
// word for the filters. It reads and writes a whole ContentInfo until command 161 with 0 says
// the content alone. The stream to read from or write to goes below it (`next`).
[[nodiscard]] int zi_cms_stream_new(Z_LIB_CTX* lib, Z_MEM* mem, std::int32_t flagWord, void* content, Z_BIO** out);

// Puts `filter`, with the streams it made below itself, on top of `below` (both unlinked before).
void zi_cms_stream_push(Z_BIO* filter, Z_BIO* below);
