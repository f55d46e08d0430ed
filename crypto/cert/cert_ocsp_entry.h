#pragma once

// The OCSP certificate-ID entry the OCSP request and response code builds on: one Request or
// SingleResponse, with its CertID, its single extensions as an extension list and, for
// responses, the certificate's status and times.

#include "asn1/node_tree.h"
#include "base/mem.h"
#include "z_data.h"
#include "z_cert.h"
#include "z_time.h"

#include <cstdint>

struct Zi_OCSP_CERT_ID {
    std::int32_t hashAlgorithm;
    Z_DATA issuerNameHash;
    Z_DATA issuerKeyHash;
    Z_DATA serialNumber;
    Z_MEM* mem;  // owns the three byte strings
};

// Entries of requests end after the memory object; entries of single responses go on.
struct Zi_OCSP_ENTRY {
    void* context;  // the OCSP object the entry belongs to
    Zi_OCSP_CERT_ID certId;
    std::int32_t extensionsChanged;
    Z_NODE_TREE singleExtensions;
    Z_DATA encodedExtensions;  // the last encoding of the list, owned
    Z_MEM* mem;
};
struct Zi_OCSP_RESPONSE_ENTRY {
    Zi_OCSP_ENTRY entry;
    std::int32_t status;  // 1 = revoked
    Z_TIME* revocationTime;
    std::int32_t revocationReason;
    Z_TIME* thisUpdate;
    Z_TIME* nextUpdate;
};

// Info ids of an entry.
enum : std::int32_t {
    ZI_OCSP_INFO_EXTENSIONS_DER = 33170,
    ZI_OCSP_INFO_EXTENSION_COUNT = 33171,
    ZI_OCSP_INFO_EXTENSION_AT = 33172,
    ZI_OCSP_INFO_EXTENSION = 33173,
    ZI_OCSP_INFO_CERT_ID = 33176,
    ZI_OCSP_INFO_STATUS = 33177,
    ZI_OCSP_INFO_THIS_UPDATE = 33178,
    ZI_OCSP_INFO_NEXT_UPDATE = 33179,
    ZI_OCSP_INFO_REVOCATION_TIME = 33180,
    ZI_OCSP_INFO_REVOCATION_REASON = 33181,
    ZI_OCSP_INFO_MEM = 33193,
};
// The OCSP object's info that answers its memory object.
inline constexpr std::uint32_t ZI_OCSP_OBJECT_INFO_MEM = 32775;

[[nodiscard]] int zi_ocsp_entry_new(void* ocsp, Z_MEM* mem, std::int32_t reserved, Zi_OCSP_ENTRY** out,
                                    std::uint32_t size);
[[nodiscard]] int zi_ocsp_cert_id_new(void* ocsp, Z_MEM* mem, std::int32_t reserved, Zi_OCSP_ENTRY** out);
[[nodiscard]] int zi_ocsp_cert_id_get_info(Zi_OCSP_ENTRY* entry, std::int32_t id, void* out);
[[nodiscard]] int zi_ocsp_cert_id_assign(Zi_OCSP_ENTRY* entry, const Zi_OCSP_CERT_ID* record);
[[nodiscard]] int zi_ocsp_cert_id_clear(Zi_OCSP_CERT_ID* record);
[[nodiscard]] int zi_ocsp_entry_free(Zi_OCSP_ENTRY* entry);
[[nodiscard]] int zi_time_copy(Z_TIME* destination, const Z_TIME* source);
