// Re-encoding steps whose owners come next: until the extension list, the names and the
// attribute certificate's layout are built, an object has nothing to write from them.

#include "common/cert/cert_encode.h"
#include "common/cert/cert_info.h"

#include "z_err.h"

int zi_cert_write_extensions(Z_CERT*) { return Z_ERR_NOT_IMPLEMENTED; }
int zi_cert_encode_attribute_body(Z_NODE_TREE*, ZiCertBuilder&) { return Z_ERR_NOT_SUPPORTED; }
int zi_cert_get_info_more(Z_CERT* object, std::int32_t id, void* out) {
    if (id == Z_CERT_INFO_ISSUER_NAME || id == Z_CERT_INFO_SUBJECT_NAME) return zi_cert_get_name_info(object, id, out);
    return Z_ERR_BAD_TYPE;
}
int zi_cert_set_info_more(Z_CERT* object, std::int32_t id, void* value) {
    if (id == Z_CERT_INFO_ISSUER_NAME || id == Z_CERT_INFO_SUBJECT_NAME) return zi_cert_set_name_info(object, id, value);
    return Z_ERR_BAD_TYPE;
}

#include "common/cert/cert_extensions_load.h"

int zi_cert_extensions_load(Z_CERT*, const std::uint8_t*, std::uint32_t) { return 0; }
