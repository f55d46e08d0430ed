// The certificate module's items (resource type 900, subtype = method id, flags = the kinds
// served) in three runs, certificates first, then attribute certificates, then requests; an
// item that serves several kinds stands in each run. The subject-public-key-info decoders the
// module hands the key-type modules follow.

#include "cert_items.h"
#include "cert_internal.h"

#include "cert_attribute.h"
#include "cert/codec/cert_decode.h"
#include "cert/codec/cert_encode.h"
#include "cert_methods.h"
#include "cert/names/cert_name.h"
#include "cert/codec/cert_reencode.h"
#include "cert_sign.h"
#include "cert_time.h"
#include "dispatch/providers.h"

#include <vector>

namespace {

using Record = ZiCertMethodRecord;

// Packs one to three functions into a method record in slot order: entry, helper, helper2. Slots
// without a function are zero-initialized, so record(zi_cert_verify) leaves both helpers null, and
// zi_cert_find_op answers Z_ERR_NOT_AVAILABLE for them. A fourth function would not compile,
// because the array holds three.
template <typename... Fn>
ZI_CERT_METHOD record(Fn... fn) {
    ZI_SLOT slots[3] = {reinterpret_cast<ZI_SLOT>(fn)...};
    return ZI_CERT_METHOD{ZI_METHOD_HEADER_V1, slots[0], slots[1], slots[2]};
}

// The item keeps only the address in data, so the record or table behind it must live as long as
// the item does. Kinds is a mask: the lookup matches an item when the mask holds the bit of the
// object's kind.
Z_RES_ITEM item(std::int32_t method, std::uint32_t kinds, const void* data) {
    return Z_RES_ITEM{ZI_RES_CERT, method, kinds, &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr, data};
}

// Holds the method records and the items that point at them. Items such as verifyItem store
// addresses of sibling members, so a copied or moved Module would still point into its source;
// build it once, in place, and leave it there.
struct Module {
    ZI_CERT_METHOD verify = record(zi_cert_verify);
    ZI_CERT_METHOD sign = record(zi_cert_sign);
    ZI_CERT_METHOD publicKey = record(zi_cert_public_key);
    // The entry is what callers of method 4 reach; the signed encoder sits in the helper slot,
    // read with zi_cert_op(record, 1). Swapping the two arguments would still compile, since
    // record() erases the function types.
    ZI_CERT_METHOD toBinary = record(zi_cert_to_binary, zi_cert_encode_signed);
    // The three decoding records share one entry and differ only in the helper, the decoder of the
    // kind. Which decoder is found therefore depends on the kind bit of the item that leads to the
    // record.
    ZI_CERT_METHOD fromX509 = record(zi_cert_from_binary, zi_cert_decode_x509);
    ZI_CERT_METHOD fromAttribute = record(zi_cert_from_binary, zi_cert_decode_attribute);
    ZI_CERT_METHOD fromRequest = record(zi_cert_from_binary, zi_cert_decode_request);
    ZI_CERT_METHOD timeToField = record(zi_cert_time_to_field);
    ZI_CERT_METHOD fieldToTime = record(zi_cert_field_to_time);
    ZI_CERT_METHOD nameFromDer = record(zi_cert_name_from_der);
    ZI_CERT_METHOD nameToDer = record(zi_cert_name_to_der);
    ZI_CERT_METHOD nameToText = record(zi_cert_name_to_text);
    ZI_CERT_METHOD nameFromText = record(zi_cert_name_from_text);
    // Insertion is operation 0 and removal operation 1 of the same method id.
    ZI_CERT_METHOD nameEdit = record(zi_cert_name_insert, zi_cert_name_remove);

    // Items serving every kind.
    Z_RES_ITEM context = item(ZI_CERT_M_CONTEXT, ZI_CERT_BITS_ALL, zi_cert_ctx_method());
    Z_RES_ITEM verifyItem = item(ZI_CERT_M_VERIFY, ZI_CERT_BITS_ALL, &verify);
    Z_RES_ITEM signItem = item(ZI_CERT_M_SIGN, ZI_CERT_BITS_ALL, &sign);
    Z_RES_ITEM publicKeyItem = item(ZI_CERT_M_PUBLIC_KEY, ZI_CERT_BITS_ALL, &publicKey);
    // One digest item can serve the three kinds because the function behind it asks the object's
    // own method table for the algorithm.
    Z_RES_ITEM innerDigest = item(ZI_CERT_M_INNER_DIGEST, ZI_CERT_BITS_ALL, zi_cert_method_record(Record::InnerDigest));
    Z_RES_ITEM outerDigest = item(ZI_CERT_M_OUTER_DIGEST, ZI_CERT_BITS_ALL, zi_cert_method_record(Record::OuterDigest));
    Z_RES_ITEM errors = item(ZI_CERT_M_ERRORS, ZI_CERT_BITS_ALL, zi_cert_method_record(Record::Errors));
    Z_RES_ITEM timeToFieldItem = item(ZI_CERT_M_TIME_TO_FIELD, ZI_CERT_BITS_ALL, &timeToField);
    Z_RES_ITEM fieldToTimeItem = item(ZI_CERT_M_FIELD_TO_TIME, ZI_CERT_BITS_ALL, &fieldToTime);
    Z_RES_ITEM nameFromDerItem = item(ZI_CERT_M_NAME_FROM_DER, ZI_CERT_BITS_ALL, &nameFromDer);
    Z_RES_ITEM nameToDerItem = item(ZI_CERT_M_NAME_TO_DER, ZI_CERT_BITS_ALL, &nameToDer);
    Z_RES_ITEM nameToTextItem = item(ZI_CERT_M_NAME_TO_TEXT, ZI_CERT_BITS_ALL, &nameToText);
    Z_RES_ITEM nameFromTextItem = item(ZI_CERT_M_NAME_FROM_TEXT, ZI_CERT_BITS_ALL, &nameFromText);
    Z_RES_ITEM nameTable = item(ZI_CERT_M_NAME_TABLE, ZI_CERT_BITS_ALL, zi_cert_name_table());
    Z_RES_ITEM entryTable = item(ZI_CERT_M_ENTRY_TABLE, ZI_CERT_BITS_ALL, zi_cert_name_entry_table());
    Z_RES_ITEM nameEditItem = item(ZI_CERT_M_NAME_ENTRY_EDIT, ZI_CERT_BITS_ALL, &nameEdit);

    // One item per kind.
    Z_RES_ITEM toBinaryX509 = item(ZI_CERT_M_TO_BINARY, ZI_CERT_BIT_X509, &toBinary);
    Z_RES_ITEM toBinaryAttribute = item(ZI_CERT_M_TO_BINARY, ZI_CERT_BIT_ATTRIBUTE, &toBinary);
    Z_RES_ITEM toBinaryRequest = item(ZI_CERT_M_TO_BINARY, ZI_CERT_BIT_REQUEST, &toBinary);
    Z_RES_ITEM fromBinaryX509 = item(ZI_CERT_M_FROM_BINARY, ZI_CERT_BIT_X509, &fromX509);
    Z_RES_ITEM fromBinaryAttribute = item(ZI_CERT_M_FROM_BINARY, ZI_CERT_BIT_ATTRIBUTE, &fromAttribute);
    Z_RES_ITEM fromBinaryRequest = item(ZI_CERT_M_FROM_BINARY, ZI_CERT_BIT_REQUEST, &fromRequest);

    // Re-encoding, one item per kind.
    Z_RES_ITEM reencodeX509 = item(ZI_CERT_M_REENCODE, ZI_CERT_BIT_X509, zi_cert_reencode_x509());
    Z_RES_ITEM reencodeAttribute = item(ZI_CERT_M_REENCODE, ZI_CERT_BIT_ATTRIBUTE, zi_cert_reencode_attribute());
    Z_RES_ITEM reencodeRequest = item(ZI_CERT_M_REENCODE, ZI_CERT_BIT_REQUEST, zi_cert_reencode_request());

    // Certificates and attribute certificates; requests.
    Z_RES_ITEM objectTable = item(ZI_CERT_M_OBJECT_TABLE, ZI_CERT_BITS_CERT_AND_ATTRIBUTE, zi_cert_object_table());
    Z_RES_ITEM requestTable = item(ZI_CERT_M_OBJECT_TABLE, ZI_CERT_BIT_REQUEST, zi_cert_request_table());
    Z_RES_ITEM versionFrom = item(ZI_CERT_M_VERSION_FROM_FIELD, ZI_CERT_BITS_CERT_AND_ATTRIBUTE,
                                  zi_cert_method_record(Record::VersionFromField));
    Z_RES_ITEM requestVersionFrom =
        item(ZI_CERT_M_VERSION_FROM_FIELD, ZI_CERT_BIT_REQUEST, zi_cert_method_record(Record::RequestVersionFromField));
    Z_RES_ITEM versionTo = item(ZI_CERT_M_VERSION_TO_FIELD, ZI_CERT_BITS_CERT_AND_ATTRIBUTE,
                                zi_cert_method_record(Record::VersionToField));
    Z_RES_ITEM requestVersionTo =
        item(ZI_CERT_M_VERSION_TO_FIELD, ZI_CERT_BIT_REQUEST, zi_cert_method_record(Record::RequestVersionToField));
    Z_RES_ITEM versionText =
        item(ZI_CERT_M_VERSION_TEXT, ZI_CERT_BITS_CERT_AND_ATTRIBUTE, zi_cert_method_record(Record::VersionText));
    Z_RES_ITEM requestVersionText =
        item(ZI_CERT_M_VERSION_TEXT, ZI_CERT_BIT_REQUEST, zi_cert_method_record(Record::RequestVersionText));
    Z_RES_ITEM loadExtensions =
        item(ZI_CERT_M_LOAD_EXTENSIONS, ZI_CERT_BITS_CERT_AND_ATTRIBUTE, zi_cert_method_record(Record::LoadExtensions));
    Z_RES_ITEM loadRequestExtensions =
        item(ZI_CERT_M_LOAD_EXTENSIONS, ZI_CERT_BIT_REQUEST, zi_cert_method_record(Record::LoadRequestExtensions));

    // Builds the list as pointers, so an item standing in several runs is the same object each
    // time. Each run has 24 entries: 16 shared, 3 for the kind's encoding and decoding, and 5 for
    // table, versions and extensions. That makes 72 pointers before the key decoders. A new item
    // must be added here as well as declared above, or no lookup will find it.
    std::vector<const Z_RES_ITEM*> list() const {
        const std::vector<const Z_RES_ITEM*> shared = {
            &context,         &verifyItem,    &signItem,       &publicKeyItem,    &innerDigest,
            &outerDigest,     &errors,        &nameFromDerItem, &nameToDerItem,   &nameToTextItem,
            &nameFromTextItem, &nameTable,    &entryTable,     &nameEditItem,    &timeToFieldItem,
            &fieldToTimeItem};
        const std::vector<const Z_RES_ITEM*> certificatesAndAttributes = {
            &objectTable, &versionFrom, &versionTo, &versionText, &loadExtensions};
        std::vector<const Z_RES_ITEM*> out;
        auto append = [&out](const std::vector<const Z_RES_ITEM*>& items) {
            out.insert(out.end(), items.begin(), items.end());
        };
        // Certificates.
        append(shared);
        append({&toBinaryX509, &fromBinaryX509, &reencodeX509});
        append(certificatesAndAttributes);
        // Attribute certificates.
        append(shared);
        append({&toBinaryAttribute, &fromBinaryAttribute, &reencodeAttribute});
        append(certificatesAndAttributes);
        // Requests.
        append(shared);
        append({&toBinaryRequest, &fromBinaryRequest, &reencodeRequest, &requestTable, &requestVersionFrom, &requestVersionTo,
                &requestVersionText, &loadRequestExtensions});
        // The decoder items are fetched by index from 0 until the first null, so their indexes
        // must have no gaps.
        for (int i = 0; zi_cert_spki_decoder_item(i) != nullptr; ++i) out.push_back(zi_cert_spki_decoder_item(i));
        // The caller receives a bare pointer without a length, so this null marks the end and must
        // stay last.
        out.push_back(nullptr);
        return out;
    }
};

}  // namespace

// Both statics are built on the first call, once even with concurrent callers, and stay until the
// program ends, so the returned pointer needs no release. kModule must come first because kList
// stores addresses inside it. Building on demand also avoids depending on the initialization order
// of other source files.
Z_RES_LIST zi_cert_items() {
    static const Module kModule;
    static const std::vector<const Z_RES_ITEM*> kList = kModule.list();
    return kList.data();
}
