#pragma once

// Rebuilding a modified object (method 17), one record per kind. Its three operations:
// write the extension list into the fields; on a copy of the fields, write the cached names,
// key and (attribute certificates) the values kept beside the fields, then encode the
// to-be-signed part; install the copy as the object's fields.

#include "cert/cert_internal.h"

// The records the module's items carry: one per kind.
const ZI_CERT_METHOD* zi_cert_reencode_x509();
const ZI_CERT_METHOD* zi_cert_reencode_attribute();
const ZI_CERT_METHOD* zi_cert_reencode_request();

// Operation types of the record.
using ZiCertWriteExtensionsFn = int (*)(Z_CERT* object);
using ZiCertEncodeWorkFn = int (*)(Z_CERT* object, Z_NODE_TREE* work);
// Takes the packed work tree as the object's fields; on failure the caller still owns it.
using ZiCertInstallFn = int (*)(Z_CERT* object, Z_NODE_TREE* work);
