// The content types the toolkit names by one bit, and their object identifiers, searched in
// row order.

#include "cms.h"

#include "z_err.h"

#include <cstring>

namespace {

// These arrays are compared byte for byte with the caller's identifier, so a caller must pass it
// in the same form, with the matching length.
constexpr std::uint8_t kData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x01};
constexpr std::uint8_t kSignedData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x02};
constexpr std::uint8_t kEnvelopedData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x03};
constexpr std::uint8_t kTstInfo[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x01, 0x04};
constexpr std::uint8_t kDigestedData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x05};
constexpr std::uint8_t kEncryptedData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x07, 0x06};
constexpr std::uint8_t kAuthData[] = {0x2A, 0x86, 0x48, 0x86, 0xF7, 0x0D, 0x01, 0x09, 0x10, 0x01, 0x02};

// The rows have static storage, so a row handed out by zi_cms_content_type_to_oid stays valid for
// the life of the program and is not freed by the caller.
const ZI_CMS_CONTENT_TYPE kRows[] = {
    {ZI_CMS_DATA, {sizeof kData, kData}},
    {ZI_CMS_SIGNED_DATA, {sizeof kSignedData, kSignedData}},
    {ZI_CMS_ENVELOPED_DATA, {sizeof kEnvelopedData, kEnvelopedData}},
    {ZI_CMS_TST_INFO, {sizeof kTstInfo, kTstInfo}},
    {ZI_CMS_DIGESTED_DATA, {sizeof kDigestedData, kDigestedData}},
    {ZI_CMS_ENCRYPTED_DATA, {sizeof kEncryptedData, kEncryptedData}},
    {ZI_CMS_AUTH_DATA, {sizeof kAuthData, kAuthData}},
};

}  // namespace

int zi_cms_content_type_from_oid(const std::uint8_t* oid, std::uint32_t length, std::uint32_t* bit) {
    if (oid == nullptr || bit == nullptr) return Z_ERR_NULL_ARG;
    for (const ZI_CMS_CONTENT_TYPE& row : kRows) {
        // The length is compared first, which keeps memcmp inside both arrays. An 11-byte
        // identifier, for example, is compared only with kTstInfo and kAuthData, which differ in
        // their last byte.
        if (row.oid.length == length && std::memcmp(row.oid.bytes, oid, length) == 0) {
            *bit = row.bit;
            return 0;
        }
    }
    // The output is left unwritten when no row matches, so callers must test the result before
    // using it.
    return Z_ERR_NOT_FOUND;
}

int zi_cms_content_type_to_oid(std::uint32_t bit, const ZI_CMS_CONTENT_TYPE** row) {
    if (row == nullptr) return Z_ERR_NULL_ARG;
    if (bit == 0) bit = ZI_CMS_DATA;  // no content type given stands for Data
    for (const ZI_CMS_CONTENT_TYPE& candidate : kRows) {
        // The whole value has to equal a row's bit. A caller holding a flags word with class bits
        // in it must mask them off first.
        if (candidate.bit == bit) {
            *row = &candidate;
            return 0;
        }
    }
    return Z_ERR_NOT_FOUND;
}
