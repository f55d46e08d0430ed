/*
 * Puts typed output parameters in front of zi_ocsp_cert_id_get_info, whose own out is a bare void*
 * that the compiler cannot check against the info id; each wrapper pairs one id with its type and
 * passes the result code back unchanged, null checks included.
 */
#include "cert_ocsp_entry_ops.h"

int zi_ocsp_cert_id_record(Zi_OCSP_ENTRY* entry, Zi_OCSP_CERT_ID** out) {
    return zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_CERT_ID, out);
}

int zi_ocsp_cert_id_memory(Zi_OCSP_ENTRY* entry, Z_MEM** out) {
    return zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_MEM, out);
}

int zi_ocsp_single_ext_der(Zi_OCSP_ENTRY* entry, Z_CERT_ITEM* out) {
    return zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_EXTENSIONS_DER, out);
}

int zi_ocsp_single_ext_count(Zi_OCSP_ENTRY* entry, std::int32_t* out) {
    return zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_EXTENSION_COUNT, out);
}

int zi_ocsp_single_ext_get(Zi_OCSP_ENTRY* entry, Z_EXT* extension) {
    return zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_EXTENSION_AT, extension);
}

int zi_ocsp_single_ext_find(Zi_OCSP_ENTRY* entry, Z_EXT* extension) {
    return zi_ocsp_cert_id_get_info(entry, ZI_OCSP_INFO_EXTENSION, extension);
}
