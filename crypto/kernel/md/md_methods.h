#pragma once

// Accessors of the MD2, MD4 and MD5 digest method records. The "C small" records serve the
// provider's digest algorithms; "md5 k8 64" serves internal users of the toolkit.

struct Z_DIGEST_METHOD;

const Z_DIGEST_METHOD* zi_method_md2_c_small();
const Z_DIGEST_METHOD* zi_method_md4_c_small();
const Z_DIGEST_METHOD* zi_method_md5_c_small();
const Z_DIGEST_METHOD* zi_method_md5_k8_64();
