#pragma once

struct Z_CIPHER_METHOD;
struct Z_DIGEST_METHOD;

// Algorithms that do nothing, so the operation framework can run without a real one:
// "cipher-null C" copies its input, "digest-null C" has no output.
const Z_CIPHER_METHOD* zi_method_cipher_null();
const Z_DIGEST_METHOD* zi_method_digest_null();
