// The attribute certificate's own layout, still to come: until it is built, an attribute
// certificate decodes and re-encodes nothing.

#include "common/cert/cert_encode.h"

#include "z_err.h"

int zi_cert_encode_attribute_body(Z_NODE_TREE*, ZiCertBuilder&) { return Z_ERR_NOT_SUPPORTED; }
