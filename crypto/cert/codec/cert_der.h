#pragma once

// The strict DER element reader the certificate structures walk: the toolkit's one DER cursor,
// which sits in the ASN.1 layer so that the layers below the certificates read DER with it too.

#include "asn1/der_cursor.h"
