// Method 9's entries, one for certificates and attribute certificates and one for requests,
// and the two items that carry them.

#include "cert_print.h"
#include "cert_print_internal.h"

#include "cert/cert_internal.h"
#include "dispatch/providers.h"
#include "z_err.h"

namespace {

using zi_cert_text::SourceNames;

// Sends a print request to the right writer by its format number and publishes the two entry
// points as method 9. Both entry points refuse null pointers first, then pass 4096 to a text
// listing and 4097 to 4100 to the shared printSource, together with the name table of their kind.
// The tables carry what differs between certificates and requests in the C-source forms.
constexpr SourceNames kCertificateNames = {
    "get_certificate",
    "cert",
    true,
    "int %s(Z_CERT_CTX *ctx, Z_CERT **cert)\n\t{\n",
    "\tstatic unsigned char cert_data[%d]={\n",
    "cert_data",
    "\treturn(Z_CERT_from_binary(ctx,Z_FLAG_SHARE_DATA,\n\t\tsizeof(cert_data),p,&consumed_len,cert));\n",
    "unsigned char %s_certificate[%d]={\n",
};

// Values are matched to SourceNames by position. The writer uses functionHead (one %s), dataHead
// (one %d) and wholeArray (%s, then %d) as formats, so their placeholders must stay as they are.
// The decode call spells out req_data and has to agree with dataName.
constexpr SourceNames kRequestNames = {
    "get_cert_req",
    "req",
    false,
    "int %s(Z_CERT_CTX *ctx, Z_CERT_REQ **req)\n\t{\n",
    "\tstatic unsigned char req_data[%d]={\n",
    "req_data",
    "\treturn(Z_CERT_REQ_from_binary(ctx,\n\t\tZ_CERT_REQ_FLAG_DEFAULT,sizeof(req_data),p,&consumed_len,req));\n",
    "unsigned char %s_cert_req[%d]={\n",
};

// A range test is enough because the four values are consecutive: 4097 and 4100 pass, 4096 and
// 4101 do not.
bool isSourceForm(std::int32_t format) {
    return format >= ZI_CERT_PRINT_C_FUNCTION && format <= ZI_CERT_PRINT_C_ELEMENTS;
}

// The cast to ZI_SLOT drops the signature, so the compiler will not notice if zi_cert_print and
// its callers through the slot stop agreeing.
const ZI_CERT_METHOD kCertificateRecord = {ZI_METHOD_HEADER_V1, reinterpret_cast<ZI_SLOT>(zi_cert_print), nullptr,
                                           nullptr};
const ZI_CERT_METHOD kRequestRecord = {ZI_METHOD_HEADER_V1, reinterpret_cast<ZI_SLOT>(zi_cert_req_print), nullptr,
                                       nullptr};
const Z_RES_ITEM kCertificateItem = {ZI_RES_CERT,        ZI_CERT_M_PRINT, ZI_CERT_BITS_CERT_AND_ATTRIBUTE,
                                     &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                                     &kCertificateRecord};
const Z_RES_ITEM kRequestItem = {ZI_RES_CERT,        ZI_CERT_M_PRINT, ZI_CERT_BIT_REQUEST,
                                 &ZI_PROVIDER_DEFAULT, zi_res_get_plain, nullptr,
                                 &kRequestRecord};
const Z_RES_ITEM* const kItems[] = {&kCertificateItem, &kRequestItem, nullptr};

}  // namespace

int zi_cert_print(Z_BIO* stream, Z_CERT* object, std::int32_t format, const char* text) {
    if (stream == nullptr || object == nullptr) return Z_ERR_NULL_ARG;
    if (format == ZI_CERT_PRINT_TEXT) return zi_cert_text::printCertificateListing(stream, object, text);
    if (isSourceForm(format)) return zi_cert_text::printSource(stream, object, format, text, kCertificateNames);
    return Z_ERR_NOT_IMPLEMENTED;
}

int zi_cert_req_print(Z_BIO* stream, Z_CERT* object, std::int32_t format, const char* text) {
    if (stream == nullptr || object == nullptr) return Z_ERR_NULL_ARG;
    if (format == ZI_CERT_PRINT_TEXT) return zi_cert_text::printRequestListing(stream, object, text);
    if (isSourceForm(format)) return zi_cert_text::printSource(stream, object, format, text, kRequestNames);
    return Z_ERR_NOT_IMPLEMENTED;
}

Z_RES_LIST zi_cert_print_items() { return kItems; }
