#pragma once

// Accessors of the SHA digest method records. The portable "C small" records serve the
// provider's digest algorithms; the x64 records with unrolled compressions serve internal
// users (zi_digest_sha1_cpu_method and its siblings in kernel/digest.h choose among them).

struct Z_DIGEST_METHOD;

// Whether this processor runs the SHA-1 record built on its SHA instructions.
bool zi_sha1_shani_available();
// Whether this processor runs the SHA-224 and SHA-256 records built on its SHA instructions.
bool zi_sha256_shani_available();

const Z_DIGEST_METHOD* zi_method_sha1_c_small32();
const Z_DIGEST_METHOD* zi_method_sha1_786p_64();
const Z_DIGEST_METHOD* zi_method_sha1_k8_64();
const Z_DIGEST_METHOD* zi_method_sha1_shani_64();  // only where zi_sha1_shani_available()
const Z_DIGEST_METHOD* zi_method_sha224_c_small();
const Z_DIGEST_METHOD* zi_method_sha256_c_small();
const Z_DIGEST_METHOD* zi_method_sha224_k8_64_fast();
const Z_DIGEST_METHOD* zi_method_sha256_k8_64_fast();
const Z_DIGEST_METHOD* zi_method_sha224_shani_64();  // only where zi_sha256_shani_available()
const Z_DIGEST_METHOD* zi_method_sha256_shani_64();  // only where zi_sha256_shani_available()
const Z_DIGEST_METHOD* zi_method_sha384_c_small();
const Z_DIGEST_METHOD* zi_method_sha512_c_small();
