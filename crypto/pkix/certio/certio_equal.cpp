// Equality of certificates and of names: their DER encodings, byte for byte.

#include "z_cert_io.h"

int Z_CERT_is_equal(Z_CERT* a, Z_CERT* b) { return zi_cert_cmp(a, b) == 0 ? 1 : 0; }

int Z_CERT_NAME_is_equal(Z_CERT_NAME* a, Z_CERT_NAME* b) { return zi_cert_name_cmp(a, b) == 0 ? 1 : 0; }
